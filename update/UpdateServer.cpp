#include "update/UpdateServer.h"

#include "app/Settings.h"

UpdateServerAddress UpdateServer() { return {kUpdateServerHost, kUpdateServerPort}; }

ExchangeBounds UpdateExchangeBounds() { return kVersionCheckBounds; }
