#pragma once

#include <QByteArray>
#include <optional>

// MIDI ports. A track's events go to the port its last MIDI port event (FF 21, one data byte)
// named, port 0 before any; an FF 21 of another length is no port event. The older channel
// prefix (FF 20) is never read as a port: files use it to tie the meta events after it to a
// channel, nearly always the track's own, so reading it as a port would send most tracks that
// carry one to the port of their channel's number.
//
// FluidSynth's file player drops FF 21 and tells its playback callback nothing of an event's
// track, but it hands that callback text events, in order with the track's other events. So a
// song with an event on a port other than 0 carries, just before each of its channel and SysEx
// events, a text event that names the port and the status of the event it stands before (a
// port mark). A song with none is left as it is.
struct PortMark
{
    int port;
    int status; // a SysEx event's is 0xF0, whichever way the file wrote it
};

// The song (a whole Standard MIDI File) with its port marks, any marks it held dropped first;
// smf as it is when no event is on a port other than 0.
QByteArray markSongPorts(const QByteArray& smf);

// The mark a text event's bytes are, if they are one.
std::optional<PortMark> readPortMark(const unsigned char* text, int size);
