/* The paths of the bulk runs that exist for speed alone.  The benchmark
 * (bench/bulk_paths.cpp) runs the same input with each of them and without
 * it, through a writer (from CP949) or a reader (towards it) that names the
 * ones to leave out in `without_paths`, a mask of the run's own enum of
 * paths; the modules' writers and readers name none and get them all. */
#ifndef SPEED_PATHS_H
#define SPEED_PATHS_H

template <class T, class Path> constexpr bool takes(Path path) {
    if constexpr (requires { T::without_paths; })
        return (T::without_paths & static_cast<unsigned>(path)) == 0;
    else
        return true;
}

#endif
