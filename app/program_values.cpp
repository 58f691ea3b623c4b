/*
 * Defines the program-wide values with their defaults: zeros and simple borders.
 */
#include "program_values.h"

#include <wx/defs.h>

int instance_number = 0;
int font_size_addition = 0;
long text_border_style = wxBORDER_SIMPLE;
long panel_border_style = wxBORDER_SIMPLE;
long button_border_style = wxBORDER_SIMPLE;
