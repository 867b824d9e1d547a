// Stands in for a second instance of the desktop program started with `--qfd-add-favorite PATH`: each
// argument is handed to the favorites store the way that instance does, and the report line goes to
// the standard error stream.

#include "favorites/favorites_store.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        auto outcome = qf::favorites::add_favorite_from_handoff(argv[i]);
        if (!outcome)
            ++failures;
        std::fprintf(stderr, "%s\n", qf::favorites::handoff_report(argv[i], outcome).c_str());
    }
    return failures == 0 ? 0 : 1;
}
