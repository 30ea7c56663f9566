#pragma once
// Where received recordings are written: Quillet\Received in the user's
// Documents folder. Defined in a library of its own (ReceivedFolder.cpp), so
// that a test program can link a definition of its own in its place;
// nothing in the shipped program can move the folder.
#include <string>

// The folder's full path, which may not exist yet; empty when the user has
// no Documents folder.
std::wstring ReceivedFolder();
