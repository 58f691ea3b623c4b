// The server configurators and their boxes over the real main window, driven through the X
// server under a window manager, as a user meets them: once a busy box has come and gone, the
// main window and the configurator under the login dialog take no click (the main window's
// other configurator button opens nothing), and a double click on Login opens one login
// dialog; File > Exit asks to close after each order in which the two configurators are opened
// and closed; the INDI Control Panel's login leaves the main window answering while a host
// that does not reply holds its connect, and the panel then stands centred over the main
// window, says it is not connected and closes on Escape.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"
#include "window_manager_peer.h"

#include "mainwindow/loopback_port.h"
#include "window_test/modal_actions.h"
#include "mainwindow/road_fixture.h"
#include "window_test/window_test.h"

#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"

#include "app/widgets/busy_wait.h"
#include "app/widgets/modality.h"
#include "devices/indi/ui_indi_connect.h"
#include "devices/indi/ui_indi_control_panel.h"
#include "panels/controls_general.h"
#include "servers/configurator_indi.h"
#include "servers/configurator_indigo.h"
#include "servers/ui_ssh_login.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

using namespace Orvantel;
using Orvantel_Servers::ConfiguratorBase;
using Orvantel_Servers::Configurator_INDI;
using Orvantel_Servers::Configurator_INDIGO;
using Orvantel_Servers::UI_SSH_Login;

namespace {

using window_test::eventually;
using frame_test::Loopback_Port;

template <class T> T* shown_window()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<T*>(w); t && t->IsShown() && !t->IsBeingDeleted())
            return t;
    return nullptr;
}

template <class T> int windows_of_type()
{
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<T*>(w) && !w->IsBeingDeleted())
            ++n;
    return n;
}

std::vector<std::string> lines_of(wxListBox* list)
{
    std::vector<std::string> out;
    for (const wxString& s : list->GetStrings())
        out.push_back(s.utf8_string());
    return out;
}

class Modality_Test : public frame_test::Road_Fixture {
protected:
    Modality_Test() : Road_Fixture("Orvantel Zivizuv modality test", "modality.log") {}

    void SetUp() override
    {
        Road_Fixture::SetUp();
        ASSERT_TRUE(input.ready()) << "no XTest";
        ASSERT_TRUE(wm.start()) << wm.error();
        frame = new UI__Orvantel_Capture(to_wx(title));
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        frame->SetSize(1500, 1100);
        eventually([&] { return frame->GetSize() == wxSize(1500, 1100); }, "the main window's size");
        input.deliver();
        boxes->clear();   // the first-run notice
        general = window_test::find_child<Controls_General>(frame);
        ASSERT_NE(general, nullptr);
    }
    void TearDown() override
    {
        Orvantel::set_busy_observer({});
        Road_Fixture::TearDown();
    }

    wxWindow* main_button(int id) const { return general->FindWindow(id); }

    // Runs `action` inside the modal loop of the next window of type T that opens (see
    // Modal_Actions): a check that fails inside it ends that window, and any window no step
    // waits for is ended as a failure.
    template <class T> void when_modal(std::function<void(T*)> action) { modal.when_modal<T>(std::move(action)); }
    // The windows deleted once their loop has ended are gone.
    static void idle() { wxTheApp->ProcessIdle(); }

    // A click as the user makes it, on a control that stands on the screen: a control under
    // another window would make a refused click prove nothing.
    void user_click(wxWindow* w)
    {
        ASSERT_NE(w, nullptr);
        window_test::scroll_into_view(w);
        ASSERT_TRUE(eventually([&] { return w->IsShownOnScreen(); }, "a control to be shown")) << w->GetLabel();
        const wxRect r = w->GetScreenRect();
        const wxPoint at(r.x + r.width / 2, r.y + r.height / 2);
        wxWindow* own = wxGetTopLevelParent(w);
        const unsigned long own_id = wm.find(own->GetLabel().utf8_string()).id;
        for (wxWindow* other : wxTopLevelWindows) {
            if (other == own || !other->IsShown() || other->IsBeingDeleted() || !other->GetScreenRect().Contains(at))
                continue;
            const unsigned long id = wm.find(other->GetLabel().utf8_string()).id;
            ASSERT_FALSE(id && own_id && wm.above(id, own_id))
                << w->GetLabel() << " lies under " << other->GetLabel();
        }
        ASSERT_TRUE(input.click_on(w)) << w->GetLabel() << " is covered";
    }
    // Escape typed into the window, as the user does once it has the focus.
    void press_escape_in(wxWindow* w)
    {
        user_click(w);
        input.press_key(window_test::Key::escape);
    }
    // How many windows of type T (but `open`) a click on the control opens, each ended at once:
    // none, where the window in front keeps the user. The click has been handled on return.
    template <class T> int opened_by_click(wxWindow* control, wxWindow* open = nullptr)
    {
        const auto refusal = modal.refuse<T>(open);
        user_click(control);
        return refusal->opened();
    }
    bool asked_to_close() const
    {
        for (const auto& r : boxes->requests())
            if (r.title == "Confirm Close")
                return true;
        return false;
    }

    Testing::Window_Manager_Peer wm;
    window_test::X_Input input;
    // The busy boxes end with their work (Cancel in them is the busy observer's).
    window_test::Modal_Actions modal{[](wxDialog* d) { return dynamic_cast<Busy_Box*>(d) != nullptr; }};
    Controls_General* general = nullptr;
};

} // namespace

// The configurator's login dialog connects to a host that never answers; the user cancels its
// busy box. Afterwards the configurator under the login dialog and the main window take no
// click, and the INDIGO Configurator button opens nothing; once the login dialog has ended,
// the configurator takes clicks again and the main window still none. A double click on the
// configurator's Connect opens one login dialog.
TEST_F(Modality_Test, AfterABusyBoxTheWindowsUnderTheDialogRefuseClicks)
{
    const Loopback_Port silent(false);
    ASSERT_NE(silent.port, 0);
    std::vector<std::string> login_lines;
    size_t log_lines_under_login = 0, log_lines_after_probe = 0, log_lines_after_login = 0;
    int logins_open = 0, second_login = -1, indigo_opened = -1, indigo_opened_later = -1;
    bool box_seen = false;

    when_modal<Configurator_INDI>([&](Configurator_INDI* configurator) {
        const auto& ui = configurator->controls();
        when_modal<UI_SSH_Login>([&](UI_SSH_Login* login) {
            login->controls().host->SetValue("127.0.0.1");
            login->controls().port->SetValue(std::to_string(silent.port));
            login->controls().user->SetValue("observer");
            Orvantel::set_busy_observer([&](Busy_Box& box) {
                if (box_seen)
                    return;
                box_seen = true;
                user_click(box.FindWindow(Orvantel::busy_cancel_id));
            });
            user_click(login->controls().connect);
            Orvantel::set_busy_observer({});
            login_lines = lines_of(login->controls().log_list);
            log_lines_under_login = ui.log_list->GetCount();
            user_click(ui.clear_log);
            log_lines_after_probe = ui.log_list->GetCount();
            indigo_opened = opened_by_click<Configurator_INDIGO>(main_button(Controls_General::id_indigo_configurator));
            second_login = opened_by_click<UI_SSH_Login>(ui.login, login);
            logins_open = windows_of_type<UI_SSH_Login>();
            user_click(login->controls().cancel);
            EXPECT_FALSE(login->IsModal()) << "Cancel did not close the login dialog";
        });
        // Back once the login dialog the first click opened has ended.
        ASSERT_TRUE(input.double_click_on(ui.login)) << "Login is covered";
        ASSERT_EQ(shown_window<UI_SSH_Login>(), nullptr);
        user_click(ui.clear_log);
        log_lines_after_login = ui.log_list->GetCount();
        indigo_opened_later = opened_by_click<Configurator_INDIGO>(main_button(Controls_General::id_indigo_configurator));
        user_click(ui.ok);
        EXPECT_FALSE(configurator->IsModal()) << "OK did not close the configurator";
    });
    user_click(main_button(Controls_General::id_indi_configurator));

    EXPECT_TRUE(box_seen) << "the connect showed its busy box";
    ASSERT_FALSE(login_lines.empty());
    EXPECT_EQ(login_lines.back(), "SSH: Cancelled");
    EXPECT_EQ(logins_open, 1) << "a double click on Connect opens one login dialog";
    EXPECT_EQ(second_login, 0) << "Connect under the login dialog took the click";
    EXPECT_GT(log_lines_under_login, 0u);
    EXPECT_EQ(log_lines_after_probe, log_lines_under_login) << "Clear Log under the login dialog took the click";
    EXPECT_EQ(indigo_opened, 0) << "the main window took the click under the login dialog";
    EXPECT_EQ(log_lines_after_login, 0u) << "the configurator takes clicks again once the login has ended";
    EXPECT_EQ(indigo_opened_later, 0) << "the main window took the click under the configurator";
    idle();
    EXPECT_EQ(windows_of_type<ConfiguratorBase>(), 0);
    EXPECT_TRUE(Widgets::open_modal_dialogs().empty());
}

// Each order of opening and closing the two configurators (OK, Escape, a click on the other
// one's button while one is open) leaves a program whose File > Exit asks to close; the last
// time the answer is Yes, and the window closes.
TEST_F(Modality_Test, FileExitAsksToCloseAfterEveryOrderOfTwoConfigurators)
{
    enum class Close { ok, escape };
    struct Open {
        int button;
        Close close;
        int other;   // the other configurator's button, clicked while this one is open
    };
    const std::vector<std::vector<Open>> orders = {
        {{Controls_General::id_indi_configurator, Close::ok, 0},
         {Controls_General::id_indigo_configurator, Close::escape, 0}},
        {{Controls_General::id_indigo_configurator, Close::ok, Controls_General::id_indi_configurator},
         {Controls_General::id_indi_configurator, Close::escape, Controls_General::id_indigo_configurator}},
        {{Controls_General::id_indi_configurator, Close::escape, 0},
         {Controls_General::id_indi_configurator, Close::ok, Controls_General::id_indigo_configurator}},
    };
    for (size_t n = 0; n < orders.size(); ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        for (const Open& open : orders[n]) {
            int extra = -1;
            bool ran = false, closed = false;
            when_modal<ConfiguratorBase>([&](ConfiguratorBase* configurator) {
                ran = true;
                ASSERT_TRUE(eventually([&] { return configurator->IsShownOnScreen(); }, "the configurator"));
                if (open.other)
                    extra = opened_by_click<ConfiguratorBase>(main_button(open.other), configurator);
                if (open.close == Close::ok)
                    user_click(configurator->controls().ok);
                else
                    press_escape_in(configurator->controls().log_list);
                closed = !configurator->IsModal();   // else ended on return; the failure is below
            });
            user_click(main_button(open.button));
            EXPECT_TRUE(ran);
            EXPECT_TRUE(closed) << (open.close == Close::ok ? "OK" : "Escape") << " closed it";
            if (open.other) {
                EXPECT_EQ(extra, 0) << "the other configurator opened over it";
            }
            idle();
            EXPECT_EQ(windows_of_type<ConfiguratorBase>(), 0) << "the configurator closed";
        }
        EXPECT_TRUE(Widgets::open_modal_dialogs().empty());
        boxes->clear();
        const bool last = n + 1 == orders.size();
        if (last)
            boxes->yes_titles = {"Confirm Close"};
        wxCommandEvent exit(wxEVT_MENU, 10000);   // File > Exit
        frame->GetEventHandler()->ProcessEvent(exit);
        EXPECT_TRUE(asked_to_close());
    }
    const bool closed = eventually(
        [] {
            idle();
            return main_frame == nullptr;
        },
        "the main window to close");
    EXPECT_TRUE(closed) << "Yes closes the window";
    if (closed)
        frame = nullptr;
}

// The INDI Control Panel's login to a host that does not reply: the connect is held while the
// main window goes on painting and the busy box takes the user's Cancel; Cancel in the login
// then opens the empty panel, centred over the main window once the window manager has framed
// it, saying that it is not connected; Escape closes it.
TEST_F(Modality_Test, TheIndiControlPanelLeavesTheMainWindowAnsweringAndStandsCentredOverIt)
{
    const Loopback_Port held(true);
    ASSERT_NE(held.port, 0);
    frame->get_advanced_config().host.ip_gui_indi = "127.0.0.1";
    frame->get_advanced_config().host.port_gui_indi = held.port;
    int paints = 0;
    frame->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    bool box_seen = false, painted_while_held = false, panel_seen = false, escape_closed = false;
    std::vector<std::string> messages, faults;
    when_modal<Orvantel_INDI::UI_Indi_Connect>([&](Orvantel_INDI::UI_Indi_Connect* login) {
        Orvantel::set_busy_observer([&](Busy_Box& box) {
            if (box_seen)
                return;
            box_seen = true;
            // The connect is held: the main window still paints what is asked of it.
            const int before = paints;
            frame->Refresh();
            painted_while_held = eventually([&] { return paints > before; }, "the main window to paint");
            user_click(box.FindWindow(Orvantel::busy_cancel_id));
        });
        user_click(login->FindWindow(Orvantel_INDI::UI_Indi_Connect::id_connect));
        Orvantel::set_busy_observer({});
        user_click(login->FindWindow(Orvantel_INDI::UI_Indi_Connect::id_cancel));
        EXPECT_FALSE(login->IsModal()) << "Cancel did not close the login dialog";
    });
    when_modal<Orvantel_INDI::UI_Indi_ControlPanel>([&](Orvantel_INDI::UI_Indi_ControlPanel* panel) {
        panel_seen = true;
        messages = lines_of(panel->message_list_window());
        // Placed once the window manager has framed it.
        input.wait_placed(panel);
        faults = Orv_Test::dialog_faults(panel, frame);
        press_escape_in(panel->message_list_window());
        escape_closed = !panel->IsModal();   // else ended on return
    });
    user_click(main_button(Controls_General::id_indi_panel));

    EXPECT_TRUE(box_seen) << "the connect ran behind a busy box";
    EXPECT_TRUE(painted_while_held) << "the main window did not paint while the connect was held";
    ASSERT_TRUE(panel_seen);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], "Not connected to an INDI server. Close this panel and open it again to log in.");
    EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
    EXPECT_TRUE(escape_closed) << "Escape closed the panel";
    idle();
    EXPECT_EQ(windows_of_type<Orvantel_INDI::UI_Indi_ControlPanel>(), 0);
}
