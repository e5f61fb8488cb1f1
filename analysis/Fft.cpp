#include "analysis/Fft.h"
