#include "analysis/Decimator.h"
