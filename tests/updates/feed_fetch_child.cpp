// The feed check's child for the tests, which are not `vostrelo`: built from the same child code
// the program runs in its feed mode.

#include "updates/FeedFetchChild.h"

int main(int argc, char** argv)
{
    if (FeedFetchChild::wanted(argc, argv))
        return FeedFetchChild::main(argc, argv);
    return FeedFetchChild::usage;
}
