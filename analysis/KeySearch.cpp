#include "analysis/KeySearch.h"
