#pragma once
// Asks the maker's version service whether this version is current and shows
// an update notice when it is not. Runs once, at start-up, before anything else.
void CheckForNewVersion();
