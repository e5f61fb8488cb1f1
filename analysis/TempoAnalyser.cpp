#include "analysis/TempoAnalyser.h"
