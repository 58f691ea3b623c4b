/*
 * Wraps a message to a pixel width and puts it in a window of limited height. create_message_text
 * cuts an overlong text, chooses a width for the screen, wraps with the font's own measurements
 * and counts the lines to decide between a bare label and a scrolled one. wrap_to_width touches no
 * window, since its caller supplies the measuring function.
 */
#include "app/widgets/message_text.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace Orvantel::Widgets {

namespace {

// The longest start of `word` (one character at least) that fits `width` after `line`.
size_t fitting_length(const wxString& line, const wxString& word, int width,
                      const std::function<int(const wxString&)>& measure)
{
    // Binary search that relies on the width growing with the length. Rounding mid up keeps it
    // moving: with low 4 and high 5, rounding down would try 4 forever. A first character that is
    // too wide still gives 1.
    size_t low = 1, high = word.length();
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (measure(line + word.Left(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

wxRect screen_of(const wxWindow* window)
{
    int display = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    if (display == wxNOT_FOUND)
        display = 0;
    return wxDisplay(unsigned(display)).GetClientArea();
}

} // namespace

// With width 5 and one unit per character, "ab cdefghi" becomes "ab", "cdefg" and "hi". The spaces
// at a break are dropped, and the remainder "hi" starts a line that later words can join.
wxString wrap_to_width(const wxString& text, int width, const std::function<int(const wxString&)>& measure)
{
    width = std::max(width, 1);
    wxString out;
    size_t start = 0;
    while (start <= text.length()) {
        size_t end = text.find('\n', start);
        if (end == wxString::npos)
            end = text.length();
        const wxString paragraph = text.Mid(start, end - start);
        wxString line;
        size_t at = 0;
        while (at < paragraph.length()) {
            // The next word and the spaces before it.
            size_t word_start = at;
            while (word_start < paragraph.length() && paragraph[word_start] == ' ')
                ++word_start;
            size_t word_end = word_start;
            while (word_end < paragraph.length() && paragraph[word_end] != ' ')
                ++word_end;
            const wxString spaces = paragraph.Mid(at, word_start - at);
            wxString word = paragraph.Mid(word_start, word_end - word_start);
            at = word_end;
            if (word.empty())
                break;   // spaces at the end of the line
            if (measure(line + spaces + word) <= width) {
                line += spaces + word;
                continue;
            }
            if (!line.empty()) {
                out += line + '\n';
                line.clear();
            }
            while (measure(word) > width) {
                const size_t n = fitting_length(wxString(), word, width, measure);
                // Reached only with a single character left, since the word as a whole did not
                // fit; cutting it would add a line break with nothing after it.
                if (n >= word.length())
                    break;   // one character wider than the line stays whole
                out += word.Left(n) + '\n';
                word = word.Mid(n);
            }
            line = word;
        }
        out += line;
        if (end >= text.length())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

// With preferred 350, a screen 1920 wide gives 350, one 400 wide gives 240, and one 200 wide gives
// the floor of 100.
int message_width_on_screen(const wxWindow* window, int preferred)
{
    // Room for the box's frame, its icon and its margins.
    return std::max(100, std::min(preferred, screen_of(window).width - 160));
}

wxWindow* create_message_text(wxWindow* parent, const wxString& text, const wxFont& font, int preferred_width,
                              wxStaticText** label_out, const std::function<wxStaticText*(wxWindow*)>& make_label)
{
    wxString shown = text;
    if (shown.length() > message_shown_limit) {
        const size_t left_out = shown.length() - message_shown_limit;
        shown = shown.Left(message_shown_limit) + "\n\n(" + wxString::Format("%zu", left_out) +
                " more characters not shown)";
    }
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(parent));
    const int width = message_width_on_screen(top && top->IsShown() ? top : parent->GetParent(), preferred_width);
    wxClientDC dc(parent);
    // Must match the font the label gets below, or the line breaks would fall at the wrong widths.
    dc.SetFont(font.IsOk() ? font : parent->GetFont());
    const wxString wrapped =
        wrap_to_width(shown, width, [&dc](const wxString& piece) { return dc.GetTextExtent(piece).x; });
    int line_height = dc.GetCharHeight();
    int lines = 1;
    for (wxUniChar c : wrapped)
        if (c == '\n')
            ++lines;
    const int most_height = screen_of(top && top->IsShown() ? top : parent->GetParent()).height / 2;

    wxWindow* host = parent;
    wxScrolledWindow* scroller = nullptr;
    // On a screen area 1040 high the limit is 520: at 16 pixels a line, 32 lines (512) stay a
    // plain label and 33 (528) scroll.
    if (lines * line_height > most_height) {
        scroller = new wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL, "message");
        host = scroller;
    }
    wxStaticText* label = make_label ? make_label(host) : new wxStaticText(host, wxID_ANY, wxEmptyString);
    if (font.IsOk())
        label->SetFont(font);
    // SetLabelText shows an ampersand as it is, where SetLabel would take it for a mnemonic.
    label->SetLabelText(wrapped);
    if (label_out)
        *label_out = label;
    if (!scroller)
        return label;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxRIGHT, 4);
    scroller->SetSizer(sizer);
    scroller->SetScrollRate(0, std::max(1, line_height));
    const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, scroller);
    // The bar's width is added so that it does not cover the text; the metric can be -1 when
    // unknown, hence the minimum of 16.
    scroller->SetMinSize(wxSize(label->GetBestSize().x + 4 + std::max(bar, 16), most_height));
    // Sets the scrollable area from the sizer; the window would have no scroll range without it.
    scroller->FitInside();
    return scroller;
}

} // namespace Orvantel::Widgets
