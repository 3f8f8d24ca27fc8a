// The media decoder on Media Foundation. Its functions are bound from
// mfplat.dll and mfreadwrite.dll at run time, so that the plug-in still loads
// on Windows editions without the media features; every decode then fails
// with the binding's code, which goes to the log. The interface and media
// type identifiers come from the static mfuuid library.
// While a hosting program exports the host audio hook, the file of the
// reader open and a digest of its PCM are kept for naming the voices
// (platform/win32/decoded_sound.h).
#include <windows.h>
// windows.h first.
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <cstring>

#include "platform/decoder.h"
#include "platform/win32/decoded_sound.h"

// Owns one reference to each object it holds. The two media types stay null until setPcmOutput
// fills them: requested is the type asked for, current the full type the reader settles on.
// releaseSourceReader gives all three back.
struct platform::SourceReader {
    IMFSourceReader* reader = nullptr;
    IMFMediaType* requested = nullptr;
    IMFMediaType* current = nullptr;
};

namespace {

constexpr ULONG kMediaFoundationVersion = 0x00020070;
constexpr DWORD kAllStreams = static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS);
constexpr DWORD kFirstAudioStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

struct MediaFoundation {
    HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* createSourceReaderFromURL)(LPCWSTR, IMFAttributes*, IMFSourceReader**) = nullptr;
    HRESULT(WINAPI* createMediaType)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* createWaveFormatEx)(IMFMediaType*, WAVEFORMATEX**, UINT32*, UINT32) = nullptr;
    int32_t failure = 0;  // why a function is missing
};

template <typename Function>
void bind(HMODULE module, const char* name, Function& function, int32_t& failure) {
    if (module != nullptr) {
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    // Only the first failure is kept, so one code stands for the whole binding however many
    // functions are missing.
    if (function == nullptr && failure == 0) {
        failure = static_cast<int32_t>(HRESULT_FROM_WIN32(GetLastError()));
    }
}

// Bound once; the libraries stay loaded for the life of the process.
const MediaFoundation& mediaFoundation() {
    // A static local is initialised once even when several threads arrive together, and later
    // calls only read it.
    static const MediaFoundation bound = [] {
        MediaFoundation functions;
        HMODULE platformLibrary = LoadLibraryW(L"mfplat.dll");
        HMODULE readerLibrary = LoadLibraryW(L"mfreadwrite.dll");
        bind(platformLibrary, "MFStartup", functions.startup, functions.failure);
        bind(platformLibrary, "MFShutdown", functions.shutdown, functions.failure);
        bind(platformLibrary, "MFCreateMediaType", functions.createMediaType, functions.failure);
        bind(platformLibrary, "MFCreateWaveFormatExFromMFMediaType", functions.createWaveFormatEx, functions.failure);
        bind(readerLibrary, "MFCreateSourceReaderFromURL", functions.createSourceReaderFromURL, functions.failure);
        return functions;
    }();
    return bound;
}

// The reader whose sound the host audio hook may ask about, and that sound.
platform::SourceReader* trackedReader = nullptr;
// Belongs with trackedReader: createSourceReader sets both, readSample extends the digest,
// releaseSourceReader clears both. Opening another reader takes the tracking over, and samples of
// the earlier one then no longer reach the digest.
win32_audio::DecodedSound trackedSound;

std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

// Nulls the pointer after releasing it, so a repeated call does nothing, and null is accepted. The
// error paths rely on this.
template <typename Interface>
void release(Interface*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

int32_t platform::startMediaPlatform() {
    const auto& mf = mediaFoundation();
    if (mf.startup == nullptr) {
        return mf.failure;
    }
    return static_cast<int32_t>(mf.startup(kMediaFoundationVersion, MFSTARTUP_FULL));
}

void platform::shutDownMediaPlatform() {
    if (const auto& mf = mediaFoundation(); mf.shutdown != nullptr) {
        mf.shutdown();
    }
}

// On success the caller owns *reader and hands it back through releaseSourceReader. On failure
// *reader stays null and the code is returned.
int32_t platform::createSourceReader(const std::filesystem::path& file, SourceReader** reader) {
    *reader = nullptr;
    const auto& mf = mediaFoundation();
    if (mf.createSourceReaderFromURL == nullptr) {
        return mf.failure;
    }
    IMFSourceReader* created = nullptr;
    const HRESULT result = mf.createSourceReaderFromURL(file.c_str(), nullptr, &created);
    if (FAILED(result)) {
        release(created);
        return static_cast<int32_t>(result);
    }
    *reader = new SourceReader{created};
    // Without a hook nothing is tracked, so readSample computes no digest at all.
    if (win32_audio::hostAudioHook() != nullptr) {
        trackedReader = *reader;
        trackedSound = {utf8(file), {}};
    }
    return static_cast<int32_t>(result);
}

// A chain in which each step runs only if those before it succeeded, so the first failing code is
// what the caller gets. Types already created by then stay in the reader and are released with it.
int32_t platform::setPcmOutput(SourceReader* reader) {
    const auto& mf = mediaFoundation();
    // All streams are switched off first, then the first audio stream on, so that a video or
    // second audio track in the file is not decoded.
    HRESULT result = reader->reader->SetStreamSelection(kAllStreams, FALSE);
    if (SUCCEEDED(result)) {
        result = reader->reader->SetStreamSelection(kFirstAudioStream, TRUE);
    }
    if (SUCCEEDED(result)) {
        result = mf.createMediaType != nullptr ? mf.createMediaType(&reader->requested) : mf.failure;
    }
    if (SUCCEEDED(result)) {
        result = reader->requested->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    }
    if (SUCCEEDED(result)) {
        result = reader->requested->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    }
    if (SUCCEEDED(result)) {
        // The requested type names only audio and PCM. The reader fills in rate, channels and
        // sample size from the file, which is why the complete type is fetched back next.
        result = reader->reader->SetCurrentMediaType(kFirstAudioStream, nullptr, reader->requested);
    }
    if (SUCCEEDED(result)) {
        result = reader->reader->GetCurrentMediaType(kFirstAudioStream, &reader->current);
    }
    if (SUCCEEDED(result)) {
        result = reader->reader->SetStreamSelection(kFirstAudioStream, TRUE);
    }
    return static_cast<int32_t>(result);
}

// Needs a successful setPcmOutput before it, since it converts the type stored in current. When
// the conversion fails, format and extra are left as they were.
int32_t platform::pcmWaveFormat(SourceReader* reader, WaveFormat& format, std::vector<uint8_t>& extra) {
    const auto& mf = mediaFoundation();
    if (mf.createWaveFormatEx == nullptr) {
        return mf.failure;
    }
    WAVEFORMATEX* block = nullptr;
    UINT32 size = 0;
    const HRESULT result = mf.createWaveFormatEx(reader->current, &block, &size, 0);
    if (SUCCEEDED(result) && block != nullptr) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        format = {};
        std::memcpy(&format, bytes, std::min<size_t>(size, sizeof format));
        // The format-specific bytes after the basic record, as far as the block holds them.
        const size_t end = std::min<size_t>(size, sizeof format + format.extraSize);
        // With a 40-byte block and an extraSize of 22, end is min(40, 18 + 22) = 40 and the 22
        // bytes from offset 18 are kept. With extraSize 0, end is 18 and extra becomes empty. The
        // inner min keeps the start from passing the end when the block is shorter than the basic
        // record.
        extra.assign(bytes + std::min(end, sizeof format), bytes + end);
    }
    // The block was allocated by Media Foundation for the caller to free; null is accepted here.
    CoTaskMemFree(block);
    return static_cast<int32_t>(result);
}

// Appends the next piece of PCM to pcm, keeping what is there. endOfStream is only ever set to
// true, so the caller must start it as false and call again until it changes or a failure comes
// back.
int32_t platform::readSample(SourceReader* reader, PcmBytes& pcm, bool& endOfStream) {
    DWORD streamFlags = 0;
    IMFSample* sample = nullptr;
    HRESULT result = reader->reader->ReadSample(kFirstAudioStream, 0, nullptr, &streamFlags, nullptr, &sample);
    if (FAILED(result)) {
        release(sample);
        return static_cast<int32_t>(result);
    }
    if ((streamFlags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) {
        release(sample);
        endOfStream = true;
        return static_cast<int32_t>(result);
    }
    // A read can succeed without a sample, for example at a gap in the stream. Nothing is appended
    // and the caller just reads on.
    if (sample == nullptr) {
        return static_cast<int32_t>(result);
    }
    IMFMediaBuffer* buffer = nullptr;
    // A sample may consist of several buffers; joined into one, a single Lock reaches all its
    // bytes.
    result = sample->ConvertToContiguousBuffer(&buffer);
    if (SUCCEEDED(result)) {
        BYTE* data = nullptr;
        DWORD length = 0;
        result = buffer->Lock(&data, nullptr, &length);
        if (SUCCEEDED(result)) {
            pcm.insert(pcm.end(), data, data + length);
            // The digest takes the same bytes in the same order as pcm, so that audio_engine.cpp
            // can later recognise this PCM in a submitted buffer.
            if (reader == trackedReader) {
                trackedSound.digest.add(data, length);
            }
            result = buffer->Unlock();
        }
    }
    release(buffer);
    release(sample);
    return static_cast<int32_t>(result);
}

// The source reader reports a duration, not an exact sample count.
uint64_t platform::pcmSizeHint(SourceReader*) { return 0; }

void platform::releaseSourceReader(SourceReader* reader) {
    if (reader != nullptr) {
        // The tracking ends before the object is deleted; otherwise a later reader allocated at
        // the same address would pass for this one.
        if (reader == trackedReader) {
            trackedReader = nullptr;
            trackedSound = {};
        }
        release(reader->current);
        release(reader->requested);
        release(reader->reader);
        delete reader;
    }
}

// The result points at the one shared record, so it must be used before the tracked reader is
// released. Its digest covers only the samples read so far.
const win32_audio::DecodedSound* win32_audio::soundBeingDecoded() {
    return trackedReader != nullptr ? &trackedSound : nullptr;
}
