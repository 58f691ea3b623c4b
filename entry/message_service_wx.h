#pragma once
// The toolkit's message boxes as the program's message service (GUI programs install it once
// at start-up). Plain boxes are wxMessageBox; boxes with a check box or the colour choice are
// wxRichMessageDialog; the text entry is wxTextEntryDialog.
namespace Orvantel {

void install_wx_message_service();

// Ends every plain box of this service that is open, each answered as if closed by the user
// (Cancel). True when there was one. GUI thread only.
bool end_plain_message_boxes();
// True while a plain box of this service is open.
bool plain_message_box_open();

} // namespace Orvantel
