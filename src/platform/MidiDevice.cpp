/*
 * Hands out sequencers from the installed factory or, without one, FluidSynth devices, whose
 * engine prepareSequencer() readies beforehand.
 */
#include "MidiDevice.h"

#include "FluidSynthDevice.h"
#include "SynthEngine.h"

namespace {
MidiDeviceFactory s_factory;
}

std::unique_ptr<MidiDevice> createSequencer()
{
    if (s_factory)
        return s_factory();
    return std::make_unique<FluidSynthDevice>();
}

void setSequencerFactory(MidiDeviceFactory factory)
{
    s_factory = std::move(factory);
}

void prepareSequencer()
{
    if (!s_factory)
        SynthEngine::instance().prepare();
}
