#include "format/navigation_files.h"

#include "format/index_writer.h"
#include "format/movie_object_writer.h"
#include "format/navigation_command.h"

namespace bd {

NavigationFiles singleTitleNavigation(std::uint32_t playlistNumber) {
    MovieObject play;
    play.navigationCommands = {hdmv::playPlaylist(imm(playlistNumber))};
    MovieObjectFile objects;
    objects.movieObjects = {play};

    IndexFile index;
    index.firstPlayback = {kMovieTitle, 0};
    index.topMenu = {kMovieTitle, kNoMovieObject};
    index.titles = {IndexTitle{0, kMovieTitle, 0}};

    return {writeIndex(index), writeMovieObjects(objects)};
}

} // namespace bd
