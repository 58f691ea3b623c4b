#pragma once
// The toolkit's message boxes as the program's message service (GUI programs install it once
// at start-up). Plain boxes are wxMessageBox; boxes with a check box or the colour choice are
// wxRichMessageDialog; the text entry is wxTextEntryDialog.
namespace Orvantel {

void install_wx_message_service();

} // namespace Orvantel
