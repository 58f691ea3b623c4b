#pragma once
// What a family's engine takes from the tables of families and formats, for the hooks the family
// has not of its own. Only a family's own source file includes this: it defines the family's own
// hooks, then instantiates the family's engine, which takes the rest from here. (Anywhere else
// these definitions would be instantiated in place of the family's own.) It is the first include
// of that file, so that family_engines.h leaves out its instantiation declarations there.
#define ORV_FAMILY_ENGINE_OWN_SOURCE 1
#include "camera/family_engine_steps.h"

namespace Orvantel {

template <Camera_Family F>
Family_Engine<F>::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                                Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    take_family(F);
    set_up_format();
    log_constructed();
}

template <Camera_Family F> void Family_Engine<F>::set_up_format() { allocate_by_table(describe(F).bad_alloc_text); }

template <Camera_Family F> Family_Engine<F>::~Family_Engine() { log_destroyed(); }

template <Camera_Family F> bool Family_Engine<F>::read_frame() { return read_by_table(); }

template <Camera_Family F> bool Family_Engine<F>::write_by_format() { return save_by_table(); }

template <Camera_Family F> void Family_Engine<F>::integrate_by_format() { integrate_by_table(); }

template <Camera_Family F> void Family_Engine<F>::calculate_colour_mode(int) { colour_mode_by_table(); }

template <Camera_Family F> uint8_t* Family_Engine<F>::current_frame_8(bool for_saving)
{
    return serve_8_by_table(for_saving);
}

template <Camera_Family F> uint16_t* Family_Engine<F>::current_frame_16(bool for_saving)
{
    return serve_16_by_table(for_saving);
}

template <Camera_Family F> void Family_Engine<F>::after_read() { Native_Engine::after_read(); }

template <Camera_Family F> bool Family_Engine<F>::process_cancelled() { return Native_Engine::process_cancelled(); }

} // namespace Orvantel
