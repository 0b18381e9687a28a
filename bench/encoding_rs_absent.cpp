// Built instead of encoding_rs_peer.cpp when the system's crate of
// encoding_rs or cargo is not installed: its columns are then absent.
#include "peers.h"

converter_ptr open_encoding_rs(const char *, const char *) {
    return nullptr;
}
