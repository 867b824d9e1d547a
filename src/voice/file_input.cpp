/*
 * Plays a WAV file through the audio input interfaces. FileAudioInput reads the file, parse_wav
 * splits it into a configuration and raw bytes, and FileDevice keeps that result, error included,
 * until a caller asks for the configuration or a stream. FileStream then passes the bytes to the
 * caller's callback from its own thread. Samples are never converted, so the callback's sample
 * type has to match the format the file reports.
 */
#include "voice/file_input.h"

#include "common/file_io.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace qf::voice {

namespace {

// Reads four bytes without a bounds check, so the caller makes sure they exist. The unsigned char
// casts keep bytes from 0x80 up from being sign-extended into the higher bits.
std::uint32_t le32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The result is used as a divisor in parse_wav, so it must not be zero; the final return keeps
// that true for a value outside the enumeration.
std::size_t bytes_per_sample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
        return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
        return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
        return 4;
    case SampleFormat::F64:
        return 8;
    }
    return 1;
}

class FileStream final : public InputStream {
public:
    FileStream(WavAudio const& audio, DataCallback data)
        : m_audio(audio)
        , m_data(std::move(data))
    {
    }
    // The explicit join matters, because the destructor of std::jthread requests a stop before
    // joining, and that would end the delivery between two blocks. The stream must not be
    // destroyed from inside its own callback, as a thread cannot join itself.
    ~FileStream() override
    {
        // The whole file is handed over even when the stream is dropped at once: a test that stops right
        // after the start still gets every sample.
        if (m_thread.joinable())
            m_thread.join();
    }
    // Returns as soon as the thread is launched, so the callback can run before the caller
    // continues.
    Result<void> play() override
    {
        m_thread = std::jthread([this](std::stop_token stop) { deliver(stop); });
        return {};
    }

private:
    template<class T>
    void deliver_as(std::function<void(std::span<T const>)> const& callback, std::stop_token stop)
    {
        // Counts single samples over all channels, not frames; bytes that do not fill a sample are
        // left out.
        std::size_t const count = m_audio.data.size() / sizeof(T);
        if (count == 0)
            return; // a file without samples: the device stays silent, as a dead microphone does
        std::vector<T> samples(count);
        // Copied into a real T array rather than cast in place, which gives the callback properly
        // typed and aligned samples. The bytes are taken as they stand, in the host's byte order.
        std::memcpy(samples.data(), m_audio.data.data(), count * sizeof(T));
        // Zero channels would make the block length 0, and the loop below would never advance.
        std::size_t const channels = m_audio.config.channels == 0 ? 1 : m_audio.config.channels;
        // At 48000 Hz in stereo this is 960 frames times 2, or 1920 samples. Rates below 50 Hz
        // still give one frame, and the last block holds whatever remains.
        std::size_t const block = std::max<std::size_t>(1, m_audio.config.sample_rate / 50) * channels;
        for (std::size_t at = 0; at < count && !stop.stop_requested(); at += block)
            callback(std::span<T const>(samples.data() + at, std::min(block, count - at)));
    }
    void deliver(std::stop_token stop)
    {
        // The variant's index picks the sample type: 0 is signed 16-bit, 1 unsigned 16-bit and 2
        // float.
        if (auto* i16 = std::get_if<0>(&m_data))
            deliver_as<std::int16_t>(*i16, stop);
        else if (auto* u16 = std::get_if<1>(&m_data))
            deliver_as<std::uint16_t>(*u16, stop);
        else if (auto* f32 = std::get_if<2>(&m_data))
            deliver_as<float>(*f32, stop);
    }

    WavAudio m_audio; // its own copy, so the stream never depends on the device
    DataCallback m_data;
    std::jthread m_thread;
};

// Holds the outcome of parsing, so a damaged file still counts as a device and its error comes
// back from both methods.
class FileDevice final : public InputDevice {
public:
    explicit FileDevice(Result<WavAudio> audio)
        : m_audio(std::move(audio))
    {
    }
    Result<InputConfig> default_input_config() override
    {
        if (!m_audio)
            return m_audio.error();
        return m_audio->config;
    }
    Result<std::unique_ptr<InputStream>> build_input_stream(
        InputConfig const& config, DataCallback data, StreamErrorCallback) override
    {
        if (!m_audio)
            return m_audio.error();
        // Only the format is compared; the stream takes its channel count and rate from the file,
        // not from the config passed in. The error callback is dropped, so no stream error is ever
        // reported.
        if (config.format != m_audio->config.format)
            return Error { "the file holds another sample format" };
        return std::unique_ptr<InputStream>(std::make_unique<FileStream>(*m_audio, std::move(data)));
    }

private:
    Result<WavAudio> m_audio;
};

} // namespace

// Walks the chunks after the 12-byte file header, skips unknown ones and returns at the first data
// chunk. The format chunk has to come earlier, because the sample size is needed to cut the data.
Result<WavAudio> parse_wav(std::string_view b)
{
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        return Error { "not a RIFF/WAVE file" };
    std::optional<InputConfig> config;
    std::size_t at = 12;
    // A whole 8-byte chunk header must fit, which also keeps the subtraction below from wrapping
    // around.
    while (at + 8 <= b.size()) {
        auto id = b.substr(at, 4);
        std::size_t size = le32(b, at + 4);
        std::size_t body = at + 8;
        // With a declared size of 0xFFFFFFFF and a body starting at byte 44 of a 1044-byte file,
        // size becomes 1000.
        if (size > b.size() - body)
            size = b.size() - body; // writers that stream leave the size open
        if (id == "fmt ") {
            // Tested after the size was cut to the file, so the fixed fields, which end at body +
            // 16, can be read.
            if (size < 16)
                return Error { "the format chunk is too short" };
            unsigned tag = le16(b, body);
            unsigned bits = le16(b, body + 14);
            // The extensible format keeps the real encoding in the first two bytes of its
            // sub-format, at offset 24, so 26 bytes are needed to read it.
            if (tag == 0xFFFE && size >= 26)
                tag = le16(b, body + 24);
            InputConfig c;
            c.channels = le16(b, body + 2);
            c.sample_rate = le32(b, body + 4);
            if (tag == 1 && bits == 8)
                c.format = SampleFormat::U8;
            else if (tag == 1 && bits == 16)
                c.format = SampleFormat::I16;
            else if (tag == 1 && bits == 32)
                c.format = SampleFormat::I32;
            else if (tag == 3 && bits == 32)
                c.format = SampleFormat::F32;
            else if (tag == 3 && bits == 64)
                c.format = SampleFormat::F64;
            else
                return Error { "unsupported WAV encoding " + std::to_string(tag) + "/"
                    + std::to_string(bits) };
            config = c;
        } else if (id == "data") {
            if (!config)
                return Error { "the data chunk comes before the format chunk" };
            WavAudio audio;
            audio.config = *config;
            // Drops a trailing partial sample: 1001 bytes of 16-bit data become 1000.
            std::size_t whole = size - size % bytes_per_sample(config->format);
            audio.data.assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                b.begin() + static_cast<std::ptrdiff_t>(body + whole));
            return audio;
        }
        // Chunks are padded to an even length that the size does not count: a 5-byte body at 20
        // puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    return Error { "no data chunk" };
}

// The file is read again on each call, so a change to it shows at the next lookup. A failed read
// counts as no device, just like a missing file.
std::unique_ptr<InputDevice> FileAudioInput::default_input_device()
{
    auto bytes = read_file_if_exists(m_file);
    if (!bytes || !*bytes)
        return nullptr;
    return std::make_unique<FileDevice>(parse_wav(**bytes));
}

} // namespace qf::voice
