// The stand-in tsMuxer. (Not yet written.)
int main() { return 1; }
