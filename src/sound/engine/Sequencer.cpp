/*
 * Sends each sequencer request to the one SynthEngine, unless a factory or read-ahead hook has
 * been set to take its place.
 */
#include "Sequencer.h"

#include "FluidSynthDevice.h"
#include "SynthEngine.h"

namespace {
MidiDeviceFactory s_factory;
ReadAheadHook s_readAhead;
} // namespace

std::unique_ptr<MidiDevice> createSequencer()
{
    if (s_factory)
        return s_factory();
    return std::make_unique<FluidSynthDevice>();
}

std::unique_ptr<MidiDevice> takeCuedSequencer(const QByteArray& path)
{
    if (s_factory)
        return nullptr;
    return SynthEngine::instance().takeCue(path);
}

void setSequencerFactory(MidiDeviceFactory factory, ReadAheadHook readAhead)
{
    s_factory = std::move(factory);
    // Left out, readAhead is empty and clears an earlier hook.
    s_readAhead = std::move(readAhead);
}

void prepareSequencer()
{
    if (!s_factory)
        SynthEngine::instance().prepare();
}

void readAheadSequencer(const QByteArray& path)
{
    // The hook wins even without a factory; a factory without a hook makes this do nothing.
    if (s_readAhead)
        s_readAhead(path);
    else if (!s_factory)
        SynthEngine::instance().readAhead(path);
}
