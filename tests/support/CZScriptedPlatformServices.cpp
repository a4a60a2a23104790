#include "CZScriptedPlatformServices.h"
