#include "analysis/BarPhase.h"
