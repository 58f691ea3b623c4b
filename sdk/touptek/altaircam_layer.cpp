// The Altair library of the Touptek family: its prefix bound to the shared implementation.
#include "sdk/touptek/toup_library.h"

ORV_TOUP_DEFINE_LIBRARY_V3(Altaircam_, "altair")
