#pragma once
#include <windows.h>
#include <winhttp.h>

#include "update/HttpGetText.h"

// Where HttpGetText sends its requests, and the bounds of that exchange. The
// shipped program takes the build-time settings (UpdateServer.cpp, a library
// of its own so that a test-only build of the program can link a definition
// of its own instead; nothing in the shipped program can change the address
// or loosen the bounds).
struct UpdateServerAddress {
    const wchar_t* host;
    INTERNET_PORT port;
};
UpdateServerAddress UpdateServer();
ExchangeBounds UpdateExchangeBounds();
