// Writes index.bdmv and MovieObject.bdmv into the folder given. (Not yet written.)
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    for (const char* name : {"index.bdmv", "MovieObject.bdmv"}) {
        std::string path = std::string(argv[1]) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        std::fclose(f);
    }
    return 0;
}
