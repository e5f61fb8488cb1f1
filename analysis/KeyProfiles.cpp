#include "analysis/KeyProfiles.h"
