// Built instead of icu_peer.cpp when ICU is not installed: the ICU columns
// are then simply absent.
#include "peers.h"

converter_ptr open_icu(const char *, const char *) {
    return nullptr;
}
