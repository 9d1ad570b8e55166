#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The atoms of names, asked of the server all at once: the requests go out
// together and the replies come back in one round trip. XCB_NONE for each
// that it does not answer.
template<std::size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t *connection, const char *const (&names)[N])
{
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, false, uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> result;
    for (std::size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        result[i] = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
    }
    return result;
}

// The atom of one name.
inline xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const char *const names[] = {name};
    return atoms(connection, names)[0];
}
