#include "app/widgets/open_boxes.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#include <algorithm>
#include <vector>

namespace Orvantel::Widgets {

namespace {

std::vector<Open_Box*>& open_boxes()
{
    static std::vector<Open_Box*> boxes;
    return boxes;
}

} // namespace

Open_Box::Open_Box(wxWindow* b, wxWindow* o, std::function<void()> c) : box(b), owner(o), cancel(std::move(c))
{
    wxWindow* parent = box ? box->GetParent() : nullptr;
    for (wxWindow* w : {owner, owner ? wxGetTopLevelParent(owner) : nullptr, parent,
                        parent ? wxGetTopLevelParent(parent) : nullptr})
        if (w && w != box && std::find(watched.begin(), watched.end(), w) == watched.end()) {
            watched.push_back(w);
            w->Bind(wxEVT_DESTROY, &Open_Box::on_owner_destroyed, this);
        }
    open_boxes().push_back(this);
}

Open_Box::~Open_Box()
{
    auto& boxes = open_boxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
    let_go_of_owner();
}

bool Open_Box::belongs_to(const wxWindow* window) const
{
    for (const wxWindow* w = owner; w; w = w->GetParent())
        if (w == window)
            return true;
    return false;
}

void Open_Box::end()
{
    if (ended || !cancel)
        return;
    ended = true;
    cancel();
}

void Open_Box::on_owner_destroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (std::find(watched.begin(), watched.end(), event.GetEventObject()) == watched.end())
        return;
    // Too late to close it first: the box is taken out of the going window's children (which
    // that window would delete, though it may live on a caller's stack) and its loop ended.
    gone = true;
    let_go_of_owner();
    if (box) {
        if (wxWindow* parent = box->GetParent())
            parent->RemoveChild(box);
        box->SetParent(nullptr);
    }
    end();
}

void Open_Box::let_go_of_owner()
{
    for (wxWindow* w : watched)
        w->Unbind(wxEVT_DESTROY, &Open_Box::on_owner_destroyed, this);
    watched.clear();
    owner = nullptr;
}

bool end_boxes_of(wxWindow* window)
{
    if (!window)
        return false;
    // Ending one may open or close others: the list is copied and each checked again.
    const std::vector<Open_Box*> boxes = open_boxes();
    bool any = false;
    for (Open_Box* box : boxes) {
        auto& now = open_boxes();
        if (std::find(now.begin(), now.end(), box) == now.end() || !box->belongs_to(window))
            continue;
        any = true;
        box->end();
    }
    return any;
}

bool box_open_for(const wxWindow* window)
{
    if (!window)
        return false;
    const auto& boxes = open_boxes();
    return std::any_of(boxes.begin(), boxes.end(), [&](const Open_Box* b) { return !b->ended && b->belongs_to(window); });
}

} // namespace Orvantel::Widgets
