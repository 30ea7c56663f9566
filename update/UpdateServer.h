#pragma once
#include <windows.h>
#include <winhttp.h>

// Where HttpGetText sends its requests. The shipped program takes the
// build-time settings (UpdateServer.cpp, a library of its own so that a
// test-only build of the program can link a definition of its own instead;
// nothing in the shipped program can change the address).
struct UpdateServerAddress {
    const wchar_t* host;
    INTERNET_PORT port;
};
UpdateServerAddress UpdateServer();
