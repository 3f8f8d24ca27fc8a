// The media decoder, in Media Foundation's words and with its meanings: a
// source reader that decodes the first audio stream of a file into
// interleaved little-endian PCM, sample by sample. Status codes are HRESULTs
// (negative means failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/audio.h"

namespace platform {

struct SourceReader;

// MFStartup(MF_VERSION, MFSTARTUP_FULL). Only a successful start-up is
// matched by a shut-down.
int32_t startMediaPlatform();
void shutDownMediaPlatform();

// MFCreateSourceReaderFromURL with no attributes.
int32_t createSourceReader(const std::filesystem::path& file, SourceReader** reader);

// Deselects every stream, selects the first audio stream, asks for PCM output
// (the decoder chooses rate, channels and sample size) and selects the first
// audio stream again. The first failing call's code is returned.
int32_t setPcmOutput(SourceReader* reader);

// The wave format record of the PCM output (MFCreateWaveFormatExFromMFMediaType),
// with the extraSize bytes that follow the basic record, if any.
int32_t pcmWaveFormat(SourceReader* reader, WaveFormat& format, std::vector<uint8_t>& extra);

// Reads the next sample of the first audio stream and appends its bytes to
// pcm. endOfStream is set when the stream has ended (nothing is appended
// then); a call may also deliver nothing and leave it clear.
int32_t readSample(SourceReader* reader, PcmBytes& pcm, bool& endOfStream);

// How many bytes of PCM the whole stream will give, when the decoder knows it
// beforehand; 0 when it does not. Only a hint for reserving memory.
uint64_t pcmSizeHint(SourceReader* reader);

void releaseSourceReader(SourceReader* reader);

}  // namespace platform
