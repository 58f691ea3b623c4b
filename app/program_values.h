#pragma once
// Program-wide values set on the main thread during start-up, before the main window exists,
// and only read afterwards. The log switches are in log.h.

// 0 for the first running instance, 1 for an instance started while another one runs.
extern int instance_number;
// Points added to every font the program makes.
extern int font_size_addition;
// Border styles of text fields, default panels and most buttons: wxBORDER_SIMPLE, or
// wxBORDER_THEME when the system runs a light theme.
extern long text_border_style;
extern long panel_border_style;
extern long button_border_style;
