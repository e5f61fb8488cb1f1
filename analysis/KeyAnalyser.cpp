#include "analysis/KeyAnalyser.h"
