#include "analysis/AnalysisEngine.h"
