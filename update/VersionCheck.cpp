#include "update/VersionCheck.h"

// The version service client has not landed yet.
void CheckForNewVersion() {}
