#include "ModuleMessages.h"

#include "SmfPorts.h"
#include "SongChannels.h"

#include <utility>

namespace {

constexpr int kSysEx = 0xF0;
constexpr int kText = 0x01;

// FluidSynth 2.3 gives no SysEx event's bytes; its text getter reads the same fields of an
// event typed as text (the player keeps both kinds alike). Put back before anything else sees
// the event.
bool sysExBytes(fluid_midi_event_t* event, const unsigned char** data, int* size)
{
    fluid_midi_event_set_type(event, kText);
    void* bytes = nullptr;
    int length = 0;
    const bool got = fluid_midi_event_get_text(event, &bytes, &length) == FLUID_OK;
    fluid_midi_event_set_type(event, kSysEx);
    *data = static_cast<const unsigned char*>(bytes);
    *size = length;
    return got && bytes && length > 0;
}

bool isDrumChannel(int channel)
{
    return channel % kSongChannels == 9;
}

// A GS part's number in its address (40 1x ..): part 0 is channel 10, 1 to 9 the channels
// before it, A to F those after.
int gsPartChannel(int part)
{
    return part == 0 ? 9 : part <= 9 ? part - 1 : part;
}

} // namespace

void moduleSettings(fluid_settings_t* settings)
{
    fluid_settings_setint(settings, "synth.device-id", ModuleMessages::kDeviceId);
    // No file player runs on it (PlayerClock): FluidSynth 2.3's would write past a list of 16.
    fluid_settings_setint(settings, "synth.midi-channels", ModuleMessages::kChannels);
}

void releaseEndPedals(fluid_synth_t* synth)
{
    if (fluid_synth_get_active_voice_count(synth) == 0)
        return;
    for (int ch = 0; ch < fluid_synth_count_midi_channels(synth); ++ch) {
        fluid_synth_cc(synth, ch, 64, 0); // sustain
        fluid_synth_cc(synth, ch, 66, 0); // sostenuto
    }
}

void ModuleRun::startWith(fluid_player_t* player)
{
    m_player = player;
    m_totalTicks = -1;
    m_ranOut = false;
    m_quietAt = -1;
    module.start(synth);
    fluid_player_set_playback_callback(
        player,
        [](void* data, fluid_midi_event_t* event) {
            auto* run = static_cast<ModuleRun*>(data);
            return run->module.pass(run->synth, event);
        },
        this);
    fluid_player_set_tick_callback(
        player,
        [](void* data, int tick) {
            auto* run = static_cast<ModuleRun*>(data);
            if (run->m_totalTicks < 0)
                run->m_totalTicks = fluid_player_get_total_ticks(run->m_player);
            if (tick >= run->m_totalTicks && !run->m_ranOut) {
                run->m_ranOut = true;
                releaseEndPedals(run->synth);
            }
            return int(FLUID_OK);
        },
        this);
}

void ModuleRun::afterBlock(int frames)
{
    m_frames += frames;
    if (m_ranOut && m_quietAt < 0 && fluid_synth_get_active_voice_count(synth) == 0)
        m_quietAt = m_frames;
}

bool ModuleRun::over(fluid_player_t* player) const
{
    if (!m_ranOut || m_quietAt < 0)
        return fluid_player_get_status(player) != FLUID_PLAYER_PLAYING && !m_ranOut;
    return double(m_frames - m_quietAt) >= 2.0 * m_rate; // the player's grace
}

void ModuleMessages::start(fluid_synth_t* synth)
{
    m_system = System::Gs;
    setBanksFor(m_system);
    m_sounded = false;
    m_replaying = false;
    m_ported = false;
    m_mark = -1;
    m_port = 0;
    resetSongChannels(synth);
}

void ModuleMessages::setBanksFor(System system)
{
    m_lsb.fill(0);
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!isDrumChannel(ch))
            m_msb[size_t(ch)] = 0;
        else
            m_msb[size_t(ch)] = system == System::Xg ? 127 : system == System::Gm2 ? 120 : 0;
    }
}

void ModuleMessages::reset(fluid_synth_t* synth, System system)
{
    m_system = system;
    if (m_replaying)
        return;
    setBanksFor(system);
    // A reset cuts what the song sounds; one before its first note leaves the releases of the
    // song before ringing on, as a song's start does.
    if (m_sounded)
        fluid_synth_all_sounds_off(synth, -1);
    resetSongChannels(synth);
}

void ModuleMessages::setDrums(fluid_synth_t* synth, int channel, bool drums)
{
    m_msb[size_t(channel)] = !drums ? 0 : m_system == System::Gm2 ? 120 : 127;
    m_lsb[size_t(channel)] = 0;
    fluid_synth_set_channel_type(synth, channel, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    // A channel that was a drum part keeps the drum bank in FluidSynth: a melodic part starts
    // from bank 0, as the module's does.
    if (!drums)
        fluid_synth_bank_select(synth, channel, 0);
    fluid_synth_program_change(synth, channel, 0);
}

void ModuleMessages::programChange(fluid_synth_t* synth, int channel, int program)
{
    const int msb = m_msb[size_t(channel)];
    const int lsb = m_lsb[size_t(channel)];
    bool drums;
    int bank;
    if (m_system == System::Xg) {
        drums = msb == 126 || msb == 127;
        bank = lsb;
    } else {
        drums = msb == 120;
        bank = msb == 121 ? lsb : 0;
    }
    fluid_synth_set_channel_type(synth, channel, drums ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
    if (!drums)
        fluid_synth_bank_select(synth, channel, bank);
    // A drum channel plays bank 128; a bank FluidSynth lacks falls back to bank 0.
    fluid_synth_program_change(synth, channel, program);
}

bool ModuleMessages::takeSysEx(fluid_synth_t* synth, const unsigned char* d, int n, int port)
{
    const int channels = fluid_synth_count_midi_channels(synth);
    // Universal non-real-time, General MIDI: GM System On, Off, GM2 System On.
    if (n >= 3 && d[0] == 0x7E && d[2] == 0x09) {
        if (n != 4 || (d[1] != kDeviceId && d[1] != 0x7F))
            return true;
        if (d[3] == 0x01)
            reset(synth, System::Gm);
        else if (d[3] == 0x03)
            reset(synth, System::Gm2);
        else if (d[3] == 0x02)
            reset(synth, System::Gs); // GM off: the module's own system
        return true;
    }
    // Roland GS, data set 1: 41 dev 42 12, an address of three bytes, data, a checksum.
    if (n >= 4 && d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12) {
        if (n != 9 || (d[1] != kDeviceId && d[1] != 0x7F))
            return true;
        int sum = 0;
        for (int i = 4; i < n - 1; ++i) {
            if (d[i] > 0x7F)
                return true;
            sum += d[i];
        }
        if ((128 - sum % 128) % 128 != d[n - 1])
            return true;
        const int address = d[4] << 16 | d[5] << 8 | d[6];
        const int value = d[7];
        if (address == 0x40007F && value == 0) {
            reset(synth, System::Gs);
        } else if ((address & 0xEFF0FF) == 0x401015 && value <= 2) {
            // Use for rhythm part: block A (40) of the message's port, block B (50) the next.
            const int block = port + ((address >> 20) & 1);
            const int ch = block * kSongChannels + gsPartChannel((address >> 8) & 0x0F);
            if (ch < channels)
                setDrums(synth, ch, value != 0);
        }
        return true;
    }
    // Yamaha XG, parameter change: 43 1n 4C, an address of three bytes, one byte of data.
    if (n >= 3 && d[0] == 0x43 && (d[1] & 0xF0) == 0x10 && d[2] == 0x4C) {
        if (n != 7)
            return true;
        const int address = d[3] << 16 | d[4] << 8 | d[5];
        const int value = d[6];
        if ((address == 0x00007E || address == 0x00007F) && value == 0) {
            reset(synth, System::Xg); // XG System On, All Parameter Reset
        } else if ((address & 0xFF00FF) == 0x080007 && d[4] < kSongChannels && value <= 5) {
            // Part mode: normal, or one of the drum setups.
            const int ch = port * kSongChannels + d[4];
            if (ch < channels)
                setDrums(synth, ch, value != 0);
        }
        return true;
    }
    return false;
}

int ModuleMessages::pass(fluid_synth_t* synth, fluid_midi_event_t* event)
{
    const int type = fluid_midi_event_get_type(event);
    if (type == kText) {
        void* text = nullptr;
        int size = 0;
        // The player keeps a text with a NUL after it.
        if (fluid_midi_event_get_text(event, &text, &size) == FLUID_OK && size > 0 &&
            !static_cast<const unsigned char*>(text)[size - 1])
            --size;
        if (size > 0)
            if (const auto mark = readPortMark(static_cast<const unsigned char*>(text), size)) {
                m_ported = true;
                m_mark = mark->port << 8 | mark->status;
                return FLUID_OK;
            }
        return fluid_synth_handle_midi_event(synth, event);
    }
    // A mark goes with the event right after it; one whose event the player left out (a note
    // in a seek) goes with nothing.
    const int mark = std::exchange(m_mark, -1);
    const bool channelMessage = type >= 0x80 && type <= 0xEF;
    const int status = channelMessage ? type | fluid_midi_event_get_channel(event) : type;
    m_port = 0;
    if (mark >= 0 && (mark & 0xFF) == status) {
        m_port = mark >> 8;
        return passOn(synth, event, type, m_port);
    }
    if (!m_ported || !channelMessage)
        return passOn(synth, event, type, 0);
    int result = FLUID_OK;
    for (int port = 0; port * kSongChannels < fluid_synth_count_midi_channels(synth); ++port)
        if (passOn(synth, event, type, port) != FLUID_OK)
            result = FLUID_FAILED;
    return result;
}

int ModuleMessages::passOn(fluid_synth_t* synth, fluid_midi_event_t* event, int type, int port)
{
    if (port >= kPorts || port * kSongChannels >= fluid_synth_count_midi_channels(synth))
        return FLUID_OK; // sent to no module
    if (type == kSysEx) {
        const unsigned char* data;
        int size;
        if (sysExBytes(event, &data, &size) && takeSysEx(synth, data, size, port))
            return FLUID_OK;
        return fluid_synth_handle_midi_event(synth, event);
    }
    if (type < 0x80 || type > 0xEF)
        return fluid_synth_handle_midi_event(synth, event);
    const int own = fluid_midi_event_get_channel(event);
    const int ch = port * kSongChannels + own;
    if (type == 0xB0 && m_system != System::Gs) {
        const int control = fluid_midi_event_get_control(event);
        if (control == 0 || control == 32) {
            (control == 0 ? m_msb : m_lsb)[size_t(ch)] =
                static_cast<unsigned char>(fluid_midi_event_get_value(event) & 0x7F);
            return FLUID_OK; // taken at the next program change (GM: never)
        }
    }
    if (type == 0xC0 && (m_system == System::Xg || m_system == System::Gm2)) {
        programChange(synth, ch, fluid_midi_event_get_program(event));
        return FLUID_OK;
    }
    if (type == 0x90 && fluid_midi_event_get_velocity(event) > 0)
        m_sounded = true;
    if (port == 0)
        return fluid_synth_handle_midi_event(synth, event);
    // The player's own event, as it was, for the next time it is sent.
    fluid_midi_event_set_channel(event, ch);
    const int result = fluid_synth_handle_midi_event(synth, event);
    fluid_midi_event_set_channel(event, own);
    return result;
}
