// SoundVoice and its decoding on the recording fake engine and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "camdrive/sound/audio_engine.h"
#include "camdrive/sound/sound_voice.h"
#include "platform/fake/fake_platform.h"

namespace {

using Calls = std::vector<std::string>;

// Failure codes have the top bit set, so they are negative as int32_t. That is why the tests take
// a result of 0 or more for success.
constexpr int32_t kInvalidCall = static_cast<int32_t>(0x88960001);
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
const std::filesystem::path kSound = "/fake/plugin/kamujiku/start1.wav";

// Most tests drive one SoundVoice and compare the exact list of calls the fake engine recorded.
// Voices are numbered from 1 after each platform reset, which is what "#1" in the expected calls
// refers to.
class SoundVoiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The old engine reference is dropped while the fake platform still counts it; only then
        // is the platform reset.
        audio = {};
        resetFakePlatform();
        platform::AudioEngine* engine = nullptr;
        platform::createAudioEngine(&engine);
        // The reference object takes over the one reference that creation handed out, so clearing
        // audio in TearDown brings the count to 0.
        audio.audioEngine = EngineReference(engine);
        calls().clear();
        FakeMediaFile file;
        // Two chunks of 4 and 2 bytes make the decoder join reads; the decoded sound is 6 bytes
        // long.
        file.samples = {{1, 2, 3, 4}, {5, 6}};
        fakePlatform.audio.files[kSound] = file;
    }
    void TearDown() override {
        // Voices local to a test are destroyed before TearDown runs, so the global reference is
        // the last one left. A count above 0 here means a voice kept its own.
        audio = {};
        EXPECT_EQ(fakePlatform.audio.engineReferences, 0) << "an engine reference leaked";
    }

    // A voice loaded from kSound, with the calls so far forgotten.
    void load(SoundVoice& voice, int32_t loopCount) {
        ASSERT_GE(voice.loadFile(nullptr, kSound, loopCount, 2.0f), 0);
        calls().clear();
    }
    Calls& calls() { return fakePlatform.audio.calls; }
    FakeSourceVoice& fakeVoice(int id) { return fakePlatform.audio.voice(id); }
};

TEST_F(SoundVoiceTest, OneShotPlayRestartsASoundingVoiceAndRefillsAFinishedOne) {
    struct Case {
        const char* name;
        uint32_t queued;
        bool playing;
        Calls expected;
    };
    // The started flag and the engine's queue decide together. Flag clear: submit and start. Flag
    // set with a buffer queued: stop and flush first, so that the sound begins again rather than
    // queueing behind itself. Flag set with an empty queue: submit only.
    const Case cases[] = {
        // Not started: the engine need not be asked.
        {"idle", 0, false, {"SubmitSourceBuffer #1", "Start #1 set 7"}},
        {"still sounding",
         1,
         true,
         {"GetState #1 flags 0x100", "Stop #1 set 0", "FlushSourceBuffers #1", "SubmitSourceBuffer #1",
          "Start #1 set 7"}},
        // Played out but still started: the new buffer sounds without a new Start.
        {"finished", 0, true, {"GetState #1 flags 0x100", "SubmitSourceBuffer #1"}},
    };
    for (const auto& c : cases) {
        // Running SetUp again for each case starts the voice numbers at 1 once more.
        SetUp();
        SoundVoice voice;
        load(voice, 0);
        // The flag is set by hand, so each case starts in its state without calls of its own in
        // the record.
        voice.playing = c.playing;
        fakeVoice(1).buffersQueued = c.queued;
        EXPECT_EQ(voice.play(7), 0) << c.name;
        EXPECT_EQ(calls(), c.expected) << c.name;
        EXPECT_TRUE(voice.playing) << c.name;
        ASSERT_EQ(fakeVoice(1).submitted.size(), 1u) << c.name;
        const auto& buffer = fakeVoice(1).submitted[0];
        // 0x40 is XAudio2's end-of-stream flag, which tells the engine that no buffer follows this
        // one.
        EXPECT_EQ(buffer.flags, 0x40u);
        EXPECT_EQ(buffer.audioBytes, 6u);
        // The engine is given a pointer into pcmData, not a copy, so the voice must keep that
        // storage in place while the buffer is queued.
        EXPECT_EQ(buffer.audioData, voice.pcmData.data());
        EXPECT_EQ(buffer.loopCount, 0u);
        voice.reset();
    }
}

TEST_F(SoundVoiceTest, OneShotPlayStopsAtTheFirstEngineFailure) {
    struct Case {
        const char* failing;
        Calls expected;
        bool playingAfter;
    };
    // The sequence ends at the call that fails, and play returns its code. The flag follows the
    // engine: a refused Stop leaves the voice sounding, so it stays true, while after an accepted
    // Stop it is false until a Start succeeds.
    const Case cases[] = {
        {"Stop", {"GetState #1 flags 0x100", "Stop #1 set 0"}, true},
        {"FlushSourceBuffers", {"GetState #1 flags 0x100", "Stop #1 set 0", "FlushSourceBuffers #1"}, false},
        {"SubmitSourceBuffer",
         {"GetState #1 flags 0x100", "Stop #1 set 0", "FlushSourceBuffers #1", "SubmitSourceBuffer #1"},
         false},
        {"Start",
         {"GetState #1 flags 0x100", "Stop #1 set 0", "FlushSourceBuffers #1", "SubmitSourceBuffer #1",
          "Start #1 set 4"},
         false},
    };
    for (const auto& c : cases) {
        SetUp();
        SoundVoice voice;
        load(voice, 0);
        voice.playing = true;
        fakeVoice(1).buffersQueued = 1;
        fakePlatform.audio.results[c.failing] = kFail;
        EXPECT_EQ(voice.play(4), kFail) << c.failing;
        EXPECT_EQ(calls(), c.expected) << c.failing;
        EXPECT_EQ(voice.playing, c.playingAfter) << c.failing;
        // The failures are lifted before the reset, whose own Stop and flush would otherwise be
        // refused too.
        fakePlatform.audio.results.clear();
        voice.reset();
    }
}

TEST_F(SoundVoiceTest, OneShotStopStopsInTheBatchAndFlushes) {
    SoundVoice voice;
    load(voice, 0);
    voice.play(2);
    calls().clear();
    EXPECT_EQ(voice.stop(3), 0);
    // The Stop waits for its batch to be committed, while the flush carries no batch number and
    // goes to the engine directly.
    EXPECT_EQ(calls(), (Calls{"Stop #1 set 3", "FlushSourceBuffers #1"}));
    EXPECT_FALSE(voice.playing);

    calls().clear();
    // The voice is already stopped here, so stop skips the Stop call and its answer is the flush's
    // failure code.
    fakePlatform.audio.results["FlushSourceBuffers"] = kFail;
    EXPECT_EQ(voice.stop(4), kFail);  // not started: only the flush
    EXPECT_EQ(calls(), (Calls{"FlushSourceBuffers #1"}));
}

// A call that leaves the voice as it is is not made; the state it relies on
// is that of the source voice, so a new one starts from nothing known.
TEST_F(SoundVoiceTest, CallsThatWouldLeaveTheVoiceAsItIsAreNotMade) {
    SoundVoice loop;
    load(loop, 255);
    loop.setVolume(0.5f, 1);
    loop.setVolume(0.5f, 2);
    loop.setFrequencyRatio(1.5f, 2);
    loop.setFrequencyRatio(1.5f, 3);
    loop.setVolume(0.25f, 3);
    // A loop has been running since its load, so play finds the flag set and has nothing to do.
    // The stop and play pairs below likewise reach the engine once each.
    EXPECT_EQ(loop.play(3), 0);  // already running
    loop.stop(4);
    loop.stop(5);
    loop.play(6);
    loop.play(6);
    EXPECT_EQ(calls(), (Calls{"SetVolume #1 0.5 set 1", "SetFrequencyRatio #1 1.5 set 2", "SetVolume #1 0.25 set 3",
                              "Stop #1 set 4", "Start #1 set 6"}));

    // A refused value is not the voice's: it is sent again.
    calls().clear();
    fakePlatform.audio.results["SetFrequencyRatio"] = kFail;
    loop.setFrequencyRatio(1.25f, 8);
    fakePlatform.audio.results.clear();
    // The ratio is remembered only after the engine has accepted it. Remembering it earlier would
    // suppress this second attempt and leave the voice at its old pitch.
    loop.setFrequencyRatio(1.25f, 8);
    EXPECT_EQ(calls(), (Calls{"SetFrequencyRatio #1 1.25 set 8", "SetFrequencyRatio #1 1.25 set 8"}));

    // A reloaded voice has a new source voice, which is told everything anew.
    ASSERT_GE(loop.loadFile(nullptr, kSound, 255, 2.0f), 0);
    calls().clear();
    // 1.25 equals the last ratio set, yet it is sent, because what was remembered belonged to
    // source voice 1 and this is source voice 2.
    loop.setFrequencyRatio(1.25f, 9);
    EXPECT_EQ(calls(), (Calls{"SetFrequencyRatio #2 1.25 set 9"}));

    // A one-shot: the stop's flush empties the queue only once the engine has
    // the voice stopped, that is after the batch with the Stop is committed.
    SoundVoice shot;
    load(shot, 0);
    EXPECT_EQ(shot.stop(9), 0);  // never played: nothing to stop or flush
    shot.play(10);
    calls().clear();
    // The four stops make one Stop and three flushes in all. The flush is repeated because the
    // first may come before the batch is committed, but not without end: one of the four makes no
    // call.
    shot.stop(11);
    shot.stop(11);
    shot.stop(12);
    shot.stop(13);
    EXPECT_EQ(calls(), (Calls{"Stop #3 set 11", "FlushSourceBuffers #3", "FlushSourceBuffers #3",
                              "FlushSourceBuffers #3"}));
    calls().clear();
    // After a stop the flag is clear, so play submits and starts without asking for the state.
    shot.play(14);
    shot.stop(15);
    EXPECT_EQ(calls(), (Calls{"SubmitSourceBuffer #3", "Start #3 set 14", "Stop #3 set 15", "FlushSourceBuffers #3"}));

    // One that has played to its end is asked, not assumed to be sounding.
    calls().clear();
    shot.play(16);
    fakeVoice(3).buffersQueued = 0;
    EXPECT_FALSE(shot.isPlaying());
    EXPECT_EQ(calls().back(), "GetState #3 flags 0x100");
}

TEST_F(SoundVoiceTest, IsPlayingNeedsAQueuedBufferAndTheStartedFlag) {
    SoundVoice voice;
    load(voice, 0);
    for (uint32_t queued : {0u, 1u}) {
        for (bool playing : {false, true}) {
            fakeVoice(1).buffersQueued = queued;
            voice.playing = playing;
            // The voice remembers having seen the sound end. Without this line the case with queue
            // 0 and the flag set would make the later case with queue 1 answer false as well.
            voice.playedOut = false;
            EXPECT_EQ(voice.isPlaying(), queued == 1 && playing) << queued << playing;
        }
    }
}

// The engine is asked only about a one-shot that was started and has not
// yet been seen to play out; a new buffer makes it worth asking again.
TEST_F(SoundVoiceTest, IsPlayingAsksTheEngineOnlyWhileAStartedBufferMayStillSound) {
    SoundVoice voice;
    load(voice, 0);
    auto getStates = [&] { return std::count(calls().begin(), calls().end(), "GetState #1 flags 0x100"); };
    EXPECT_FALSE(voice.isPlaying());  // never started
    EXPECT_EQ(getStates(), 0);

    ASSERT_EQ(voice.play(3), 0);
    fakeVoice(1).buffersQueued = 1;
    calls().clear();
    // While a buffer is still queued the answer can change at any moment, so both calls ask the
    // engine.
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_EQ(getStates(), 2);

    fakeVoice(1).buffersQueued = 0;  // played out
    calls().clear();
    // The first call sees the empty queue and notes it; the second answers from that note, which
    // makes one GetState for two calls.
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_FALSE(voice.isPlaying());
    EXPECT_EQ(getStates(), 1);

    // Submitting a new buffer must clear the played-out note, or isPlaying would go on answering
    // false while the sound is heard.
    ASSERT_EQ(voice.play(4), 0);  // a new buffer, still started: no new Start
    fakeVoice(1).buffersQueued = 1;
    calls().clear();
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_EQ(getStates(), 1);
}

TEST_F(SoundVoiceTest, LoopingSoundStartsAndStopsInTheBatchAndStopAlwaysAnswersZero) {
    SoundVoice voice;
    load(voice, 255);
    EXPECT_TRUE(voice.playing);  // running silently since its load
    EXPECT_TRUE(voice.isPlaying());
    EXPECT_TRUE(calls().empty());  // its state comes from the flag, not the engine

    // stop on a loop hides the engine's refusal from its caller, but the flag stays true. The next
    // stop therefore sends the Stop again instead of taking the loop for stopped.
    fakePlatform.audio.results["Stop"] = kFail;
    EXPECT_EQ(voice.stop(5), 0);
    EXPECT_TRUE(voice.playing);
    fakePlatform.audio.results.clear();
    EXPECT_EQ(voice.stop(6), 0);
    EXPECT_FALSE(voice.playing);
    EXPECT_EQ(voice.play(7), 0);
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(calls(), (Calls{"Stop #1 set 5", "Stop #1 set 6", "Start #1 set 7"}));
}

TEST_F(SoundVoiceTest, AVoiceWithoutSourceVoiceAnswersInvalidCallAndTouchesNothing) {
    SoundVoice empty;
    SoundVoice failed;
    EXPECT_LT(failed.loadFile(nullptr, "/fake/plugin/missing.wav", 255, 2.0f), 0);
    // A voice that never loaded and one whose load failed must behave alike: play and stop report
    // the invalid call, and the setters return without reaching for the null source voice.
    for (SoundVoice* voice : {&empty, &failed}) {
        calls().clear();
        EXPECT_EQ(voice->play(1), kInvalidCall);
        EXPECT_EQ(voice->stop(1), kInvalidCall);
        EXPECT_FALSE(voice->isPlaying());
        EXPECT_EQ(voice->samplesPlayed(), 0u);
        voice->setVolume(0.5f, 1);
        voice->setFrequencyRatio(1.5f, 1);
        voice->setPlayRegion(10, 20);
        EXPECT_TRUE(calls().empty());
    }
    // Both kinds are checked because stop branches on the loop count, and the loop's habit of
    // answering 0 must not cover a voice that does not exist.
    for (int32_t loopCount : {0, 255}) {
        empty.loopCount = loopCount;
        EXPECT_EQ(empty.stop(0), kInvalidCall) << loopCount;
    }
}

TEST_F(SoundVoiceTest, SettersPassTheBatchAndSamplesPlayedKeepsTheLow32Bits) {
    SoundVoice voice;
    load(voice, 255);
    voice.setVolume(0.25f, 9);
    voice.setFrequencyRatio(1.5f, 9);
    // The engine counts in 64 bits: 0x100000005 is 2^32 + 5, of which 5 is left. The state is
    // asked for with flags 0, unlike isPlaying's 0x100, which tells XAudio2 to leave out the
    // sample count.
    fakeVoice(1).samplesPlayed = 0x1'0000'0005ull;
    EXPECT_EQ(voice.samplesPlayed(), 5u);
    EXPECT_EQ(calls(), (Calls{"SetVolume #1 0.25 set 9", "SetFrequencyRatio #1 1.5 set 9", "GetState #1 flags 0"}));
}

TEST_F(SoundVoiceTest, ValuesThatAreNotFiniteNeverReachTheEngineAndTheRestAreHeldInItsRange) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    SoundVoice voice;
    ASSERT_GE(voice.loadFile(nullptr, kSound, 255, 2.0f), 0);
    calls().clear();
    struct Case {
        float value;
        // The calls the engine sees, nullptr for none: a value held at the
        // same limit as the one before is not sent again.
        const char* volume;
        const char* ratio;
    };
    // The rows are one sequence on one voice, so their order matters. The ratio is held between
    // 1/1024 and the voice's limit of 2, the volume between -2^24 and 2^24. At -1 the ratio is
    // held at 1/1024, the value that 0 has just set, and so is not sent.
    const Case cases[] = {
        {kNaN, nullptr, nullptr},
        {-kNaN, nullptr, nullptr},
        {kInf, nullptr, nullptr},
        {-kInf, nullptr, nullptr},
        {0.5f, "SetVolume #1 0.5 set 4", "SetFrequencyRatio #1 0.5 set 4"},
        {3.0f, "SetVolume #1 3 set 4", "SetFrequencyRatio #1 2 set 4"},
        {0.0f, "SetVolume #1 0 set 4", "SetFrequencyRatio #1 0.000976562 set 4"},
        {-1.0f, "SetVolume #1 -1 set 4", nullptr},
        {1e30f, "SetVolume #1 1.67772e+07 set 4", "SetFrequencyRatio #1 2 set 4"},
        {-1e30f, "SetVolume #1 -1.67772e+07 set 4", "SetFrequencyRatio #1 0.000976562 set 4"},
    };
    for (const auto& c : cases) {
        // Only the record is cleared between rows; the volume and ratio the voice remembers carry
        // over.
        calls().clear();
        voice.setVolume(c.value, 4);
        voice.setFrequencyRatio(c.value, 4);
        Calls expected;
        for (const char* call : {c.volume, c.ratio}) {
            if (call != nullptr) {
                expected.push_back(call);
            }
        }
        EXPECT_EQ(calls(), expected) << c.value;
    }
}

// The capacity is checked, not just the size: clearing a vector keeps its storage, so an unused
// voice would go on holding the memory of its last sound.
TEST_F(SoundVoiceTest, ResetAndAFailedDecodeGiveBackTheDecodedDatasStorage) {
    SoundVoice voice;
    load(voice, 0);
    ASSERT_GT(voice.pcmData.capacity(), 0u);
    voice.reset();
    EXPECT_EQ(voice.pcmData.capacity(), 0u);

    // The decode reserves a large buffer before it learns that the file fails.
    fakePlatform.audio.files[kSound].readResult = kFail;
    // Data is supplied along with the failing read result, so the load gets past opening the file
    // and fails while reading.
    fakePlatform.audio.files[kSound].samples = {std::vector<uint8_t>(100, 1)};
    EXPECT_LT(voice.loadFile(nullptr, kSound, 0, 2.0f), 0);
    EXPECT_EQ(voice.sourceVoice, nullptr);
    EXPECT_EQ(voice.pcmData.capacity(), 0u);
}

TEST_F(SoundVoiceTest, PlayRegionFlushesAndEndsLoopingOfTheNextPlay) {
    SoundVoice voice;
    load(voice, 0);
    // The loop fields are filled by hand so that the zeros below prove setPlayRegion cleared them.
    // A loop left over could lie outside the new region of 50 from 100.
    voice.bufferDesc->loopBegin = 3;
    voice.bufferDesc->loopLength = 4;
    voice.bufferDesc->loopCount = 255;
    voice.setPlayRegion(100, 50);
    // Buffers already queued still carry the old region, so they are flushed; the new one takes
    // effect with the next play.
    EXPECT_EQ(calls(), (Calls{"FlushSourceBuffers #1"}));
    voice.play(0);
    const auto& buffer = fakeVoice(1).submitted.back();
    EXPECT_EQ(buffer.playBegin, 100u);
    EXPECT_EQ(buffer.playLength, 50u);
    EXPECT_EQ(buffer.loopBegin, 0u);
    EXPECT_EQ(buffer.loopLength, 0u);
    EXPECT_EQ(buffer.loopCount, 0u);
}

TEST_F(SoundVoiceTest, ResetStopsAtOnceDestroysAndReleasesThenRestoresTheDefaults) {
    struct Case {
        int32_t loopCount;
        Calls expected;
    };
    // Stop uses set 0, which acts at once, since a batch might be committed only after the voice
    // is gone. The source voice is destroyed before the engine reference it depends on is
    // released. Only the one-shot has its queue flushed.
    const Case cases[] = {
        {0, {"Stop #1 set 0", "FlushSourceBuffers #1", "DestroyVoice #1", "Release"}},
        {255, {"Stop #1 set 0", "DestroyVoice #1", "Release"}},
    };
    for (const auto& c : cases) {
        SetUp();
        SoundVoice voice;
        load(voice, c.loopCount);
        // This makes a difference to the one-shot alone, which has not been started since its load
        // and would otherwise get no Stop; the loop already has the flag set.
        voice.playing = true;
        voice.pending = true;
        voice.reset();
        EXPECT_EQ(calls(), c.expected) << c.loopCount;
        EXPECT_FALSE(voice.engine);
        EXPECT_EQ(voice.sourceVoice, nullptr);
        EXPECT_EQ(voice.loopCount, 255);
        EXPECT_EQ(voice.voiceFlags, 0u);
        EXPECT_EQ(voice.maxFrequencyRatio, 2.0f);
        EXPECT_TRUE(voice.pcmData.empty());
        EXPECT_FALSE(voice.bufferDesc);
        EXPECT_FALSE(voice.waveFormat);
        EXPECT_FALSE(voice.playing);
        EXPECT_FALSE(voice.pending);
    }

    calls().clear();
    // Without an engine or source voice the reset makes no calls, but it must still put the plain
    // fields back to their defaults.
    SoundVoice empty;
    empty.loopCount = 0;
    empty.pending = true;
    empty.maxFrequencyRatio = 3.0f;
    empty.reset();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(empty.loopCount, 255);
    EXPECT_FALSE(empty.pending);
    EXPECT_EQ(empty.maxFrequencyRatio, 2.0f);
}

// decodeFile, through loadFile as every effect sound is loaded.

TEST_F(SoundVoiceTest, DecodingAOneShotCreatesANoPitchVoiceAndLogsIt) {
    std::ostringstream log;
    SoundVoice voice;
    voice.pending = true;
    EXPECT_EQ(voice.loadFile(&log, kSound, 0, 1.5f), 0);
    // Two reads deliver the chunks of 4 and 2 bytes and the third finds the end. The reader is
    // released last, after the voice has been created from the decoded data.
    EXPECT_EQ(calls(), (Calls{"AddRef", "MFCreateSourceReaderFromURL " + kSound.string(), "SetPcmOutput",
                              "PcmWaveFormat", "ReadSample", "ReadSample", "ReadSample",
                              "CreateSourceVoice #1 flags 2 ratio 1.5", "ReleaseSourceReader"}));
    EXPECT_EQ(log.str(), "ソースボイスの作成成功\r\nファイル名：" + kSound.string() + "\r\n");
    EXPECT_EQ(voice.pcmData, (platform::PcmBytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(voice.bufferDesc->flags, 0x40u);
    EXPECT_EQ(voice.bufferDesc->audioBytes, 6u);
    EXPECT_EQ(voice.bufferDesc->audioData, voice.pcmData.data());
    EXPECT_EQ(voice.bufferDesc->loopCount, 0u);
    EXPECT_EQ(voice.waveFormat->basic.channels, 1);
    EXPECT_EQ(voice.waveFormat->basic.bitsPerSample, 16);
    EXPECT_FALSE(voice.pending);
    EXPECT_FALSE(voice.playing);
}

TEST_F(SoundVoiceTest, DecodingALoopingSoundStartsItSilentlyAtOnce) {
    SoundVoice voice;
    EXPECT_EQ(voice.loadFile(nullptr, kSound, 255, 2.0f), 0);
    // The loop is started and then set to volume 0, so later it only has to be turned up.
    const Calls tail(calls().end() - 5, calls().end());
    EXPECT_EQ(tail, (Calls{"CreateSourceVoice #1 flags 2 ratio 2", "SubmitSourceBuffer #1", "Start #1 set 0",
                           "SetVolume #1 0 set 0", "ReleaseSourceReader"}));
    EXPECT_EQ(fakeVoice(1).submitted.at(0).loopCount, 255u);
    EXPECT_TRUE(voice.playing);
}

TEST_F(SoundVoiceTest, ALoopingSoundWhoseBufferIsRefusedIsLoggedAsAFailureButKeepsItsVoice) {
    std::ostringstream log;
    fakePlatform.audio.results["SubmitSourceBuffer"] = kFail;
    SoundVoice voice;
    // Unlike the failures that reset the voice, this one leaves the source voice in place. The
    // Start is still attempted, and the submit's code is what is returned and logged.
    EXPECT_EQ(voice.loadFile(&log, kSound, 255, 2.0f), kFail);
    EXPECT_NE(voice.sourceVoice, nullptr);
    // Third from the end, because SetVolume and ReleaseSourceReader still follow the Start.
    EXPECT_EQ(calls().at(calls().size() - 3), "Start #1 set 0");
    EXPECT_EQ(log.str(), "ソースボイスの作成失敗\r\nエラー:0X80004005\r\nファイル名：" + kSound.string() + "\r\n");
}

TEST_F(SoundVoiceTest, AReaderThatNeedsTheMediaPlatformGetsItStartedForThisDecodeOnly) {
    fakePlatform.audio.files[kSound].needsMediaPlatform = true;
    SoundVoice voice;
    EXPECT_EQ(voice.loadFile(nullptr, kSound, 0, 2.0f), 0);
    const std::string open = "MFCreateSourceReaderFromURL " + kSound.string();
    // The first attempt to open fails for want of the media platform, which is then started, and
    // the same path is opened again.
    EXPECT_EQ(Calls(calls().begin(), calls().begin() + 4), (Calls{"AddRef", open, "MFStartup", open}));
    // The reader belongs to the media platform, so it is released before the shutdown. Each start
    // is matched by one shutdown, which leaves the count at 0.
    EXPECT_EQ(Calls(calls().end() - 2, calls().end()), (Calls{"ReleaseSourceReader", "MFShutdown"}));
    EXPECT_EQ(fakePlatform.audio.mediaPlatformStarts, 0);
}

TEST_F(SoundVoiceTest, FailuresResetTheVoiceAndAreLoggedWithTheirCode) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*prepare)(FakeMediaFile&);
        const char* failingCall;  // an engine operation made to fail, if any
        int32_t expected;
    };
    const Case cases[] = {
        {"missing file", [](FakeMediaFile&) {}, nullptr, static_cast<int32_t>(0x80070002)},
        {"no PCM output", [](FakeMediaFile& f) { f.outputResult = static_cast<int32_t>(0xC00D5212); }, nullptr,
         static_cast<int32_t>(0xC00D5212)},
        {"no wave format", [](FakeMediaFile& f) { f.formatResult = kFail; }, nullptr, kFail},
        {"stereo not PCM",
         [](FakeMediaFile& f) {
             // Tag 3 is floating point. Together with two channels it is refused, while either of
             // the two alone would be accepted.
             f.format.formatTag = 3;
             f.format.channels = 2;
         },
         nullptr, static_cast<int32_t>(0x80070057)},
        {"read failure", [](FakeMediaFile& f) { f.readResult = static_cast<int32_t>(0xC00D36C4); }, nullptr,
         static_cast<int32_t>(0xC00D36C4)},
        {"voice refused", [](FakeMediaFile&) {}, "CreateSourceVoice", static_cast<int32_t>(0x88960001)},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::filesystem::path path = std::string(c.name) == "missing file" ? "/fake/plugin/none.wav" : kSound;
        // The entry for kSound is prepared even when the missing path is loaded; that case fails
        // because its own path has no entry.
        c.prepare(fakePlatform.audio.files[kSound]);
        if (c.failingCall != nullptr) {
            fakePlatform.audio.results[c.failingCall] = c.expected;
        }
        std::ostringstream log;
        SoundVoice voice;
        // Set beforehand so that the check below shows a failed load clearing it.
        voice.pending = true;
        EXPECT_EQ(voice.loadFile(&log, path, 255, 2.0f), c.expected) << c.name;
        EXPECT_EQ(voice.sourceVoice, nullptr) << c.name;
        EXPECT_FALSE(voice.engine) << c.name;
        EXPECT_FALSE(voice.waveFormat) << c.name;
        EXPECT_FALSE(voice.pending) << c.name;
        EXPECT_TRUE(voice.pcmData.empty()) << c.name;
        char code[16];
        // The # flag with an upper-case X writes the prefix in capitals as well, so the log reads
        // 0X80070002.
        std::snprintf(code, sizeof code, "%#X", static_cast<unsigned>(c.expected));
        EXPECT_EQ(log.str(), "ソースボイスの作成失敗\r\nエラー:" + std::string(code) + "\r\nファイル名：" +
                                 path.string() + "\r\n")
            << c.name;
        // A voice whose load failed must go on answering like one that was never loaded.
        EXPECT_EQ(voice.play(0), kInvalidCall) << c.name;
    }
}

TEST_F(SoundVoiceTest, MonoInAnyFormIsAcceptedWithItsWholeRecordAndStereoOnlyAsPcm) {
    struct Case {
        uint16_t tag;
        uint16_t channels;
        std::vector<uint8_t> extra;
        bool accepted;
    };
    const std::vector<uint8_t> extensible(22, 0xAB);
    // The channel count is looked at first: mono passes with any tag, more channels only with tag
    // 1, plain PCM. So float mono is accepted and float stereo is not.
    const Case cases[] = {
        {1, 2, {}, true},
        {3, 1, {}, true},
        {0xFFFE, 1, extensible, true},
        {3, 2, {}, false},
        {0xFFFE, 6, extensible, false},
    };
    for (const auto& c : cases) {
        SetUp();
        auto& file = fakePlatform.audio.files[kSound];
        file.format.formatTag = c.tag;
        file.format.channels = c.channels;
        // The size field must agree with the bytes that follow the basic format, since the record
        // is handed on to the engine whole.
        file.format.extraSize = static_cast<uint16_t>(c.extra.size());
        file.formatExtra = c.extra;
        SoundVoice voice;
        const int32_t result = voice.loadFile(nullptr, kSound, 0, 2.0f);
        EXPECT_EQ(result >= 0, c.accepted) << c.tag << "/" << c.channels;
        if (c.accepted) {
            EXPECT_EQ(fakeVoice(1).format.formatTag, c.tag);
            EXPECT_EQ(fakeVoice(1).formatExtra, c.extra);
            EXPECT_EQ(voice.waveFormat->extra, c.extra);
        } else {
            EXPECT_EQ(result, static_cast<int32_t>(0x80070057));
            // The format is refused before the engine is asked for a voice, so nothing has been
            // created.
            EXPECT_TRUE(fakePlatform.audio.voices.empty());
        }
    }
}

TEST_F(SoundVoiceTest, DecodedDataIsReadIntoALargeReserveAndShrunkToFit) {
    auto& file = fakePlatform.audio.files[kSound];
    // The empty chunk in the middle must not be taken for the end: the 5 bytes after it still
    // count, 3000 + 0 + 5 = 3005.
    file.samples = {std::vector<uint8_t>(3000, 7), {}, std::vector<uint8_t>(5, 9)};
    SoundVoice voice;
    EXPECT_EQ(voice.loadFile(nullptr, kSound, 0, 2.0f), 0);
    // Three chunks and the end of the stream make four reads.
    ASSERT_EQ(fakePlatform.audio.readCapacities.size(), 4u);  // the empty read is read again
    for (size_t capacity : fakePlatform.audio.readCapacities) {
        EXPECT_GE(capacity, 1000000u);
    }
    EXPECT_EQ(voice.pcmData.size(), 3005u);
    // The large reserve avoids reallocation while reading but must not stay with each loaded
    // sound, so the storage is cut to the bytes in use.
    EXPECT_EQ(voice.pcmData.capacity(), 3005u);
    EXPECT_EQ(voice.pcmData.back(), 9);
}

// A decoder that knows the size beforehand gets exactly that room; a hint
// that falls short only costs a reallocation.
TEST_F(SoundVoiceTest, DecodedDataIsReadIntoTheRoomTheDecoderExpects) {
    auto& file = fakePlatform.audio.files[kSound];
    file.samples = {std::vector<uint8_t>(3000, 7), std::vector<uint8_t>(5, 9)};
    // 3005 is the exact size. With 100 the first read sees too little room and the vector has to
    // grow, but the content and the final capacity come out the same.
    for (uint64_t hint : {3005u, 100u}) {
        file.sizeHint = hint;
        fakePlatform.audio.readCapacities.clear();
        SoundVoice voice;
        EXPECT_EQ(voice.loadFile(nullptr, kSound, 0, 2.0f), 0);
        ASSERT_FALSE(fakePlatform.audio.readCapacities.empty());
        EXPECT_EQ(fakePlatform.audio.readCapacities.front(), hint);
        EXPECT_EQ(voice.pcmData.size(), 3005u);
        EXPECT_EQ(voice.pcmData.capacity(), 3005u);
        EXPECT_EQ(voice.pcmData.back(), 9);
    }
}

TEST_F(SoundVoiceTest, AFileWithoutSamplesStillGetsAVoiceWithAnEmptyBuffer) {
    fakePlatform.audio.files[kSound].samples.clear();
    SoundVoice voice;
    EXPECT_EQ(voice.loadFile(nullptr, kSound, 0, 2.0f), 0);
    EXPECT_NE(voice.sourceVoice, nullptr);
    // Nothing was read, so shrinking leaves no storage at all. The buffer then describes 0 bytes,
    // and the load still counts as a success.
    EXPECT_EQ(voice.pcmData.capacity(), 0u);
    EXPECT_EQ(voice.bufferDesc->audioBytes, 0u);
}

TEST_F(SoundVoiceTest, ThePathIsNormalisedForOpeningAndForTheLog) {
    std::ostringstream log;
    SoundVoice voice;
    EXPECT_EQ(voice.loadFile(&log, "/fake/plugin//air/../kamujiku/./start1.wav", 0, 2.0f), 0);
    EXPECT_EQ(calls().at(1), "MFCreateSourceReaderFromURL /fake/plugin/kamujiku/start1.wav");
    EXPECT_EQ(log.str(), "ソースボイスの作成成功\r\nファイル名：/fake/plugin/kamujiku/start1.wav\r\n");
    // The empty path is checked apart from the list because it differs from the library, whose
    // normal form of an empty path is empty.
    EXPECT_EQ(normalisedSoundPath("").string(), ".");
    // Paths that are normal already come back as they are, the rest as the
    // library normalises them.
    for (const char* path : {"/train/kamujiku/start1.wav", "rel/a.wav", "/a/b/", "/a/.hidden.wav", "/a/b./c",
                             "./a.wav", "a/../b", "//server/x", "/a//b", "a\\b\\..\\c", ".", "..", "/"}) {
        // The native strings are compared, since comparing paths goes element by element and would
        // miss a doubled separator.
        EXPECT_EQ(normalisedSoundPath(path).native(), std::filesystem::path(path).lexically_normal().native()) << path;
    }
}

TEST_F(SoundVoiceTest, ConstructTakesTheGivenEngineAndFlags) {
    std::ostringstream log;
    // The constructor takes the voice flags as an argument, so a pitched voice with flags 0 can be
    // made; loadFile above creates its voices with flag 2.
    SoundVoice voice(audio.audioEngine, &log, kSound, 255, 0, 2.4f);
    EXPECT_EQ(calls().at(0), "AddRef");
    // Index 7, after the AddRef, the open, the two format calls and three reads.
    EXPECT_EQ(calls().at(7), "CreateSourceVoice #1 flags 0 ratio 2.4");
    EXPECT_TRUE(voice.playing);
    EXPECT_EQ(log.str(), "ソースボイスの作成成功\r\nファイル名：" + kSound.string() + "\r\n");
}

TEST_F(SoundVoiceTest, ReloadingAPlayingVoiceStopsAndReplacesItsSourceVoice) {
    SoundVoice voice;
    load(voice, 0);
    voice.playing = true;
    voice.loadFile(nullptr, kSound, 0, 2.0f);
    EXPECT_EQ(Calls(calls().begin(), calls().begin() + 5),
              (Calls{"Stop #1 set 0", "FlushSourceBuffers #1", "DestroyVoice #1", "AddRef", "Release"}));
    EXPECT_EQ(voice.pcmData.size(), 6u);
    EXPECT_FALSE(voice.playing);
    EXPECT_EQ(voice.sourceVoice, reinterpret_cast<platform::SourceVoice*>(uintptr_t{2}));
}

// Copy, move and destruction.

TEST_F(SoundVoiceTest, CopyGivesAnIndependentVoiceOfTheSameSound) {
    for (int32_t loopCount : {0, 255}) {
        SetUp();
        SoundVoice original;
        load(original, loopCount);
        // The region is set before copying to show that the copy takes over the buffer description
        // as it now stands, not as it was loaded.
        original.setPlayRegion(2, 1);
        calls().clear();
        SoundVoice copy;
        copy.pending = true;
        copy.copyFrom(original);
        Calls expected = {"AddRef", "CreateSourceVoice #2 flags 2 ratio 2"};
        if (loopCount == 255) {
            expected.insert(expected.end(), {"SubmitSourceBuffer #2", "Start #2 set 0", "SetVolume #2 0 set 0"});
        }
        EXPECT_EQ(calls(), expected) << loopCount;
        EXPECT_EQ(copy.pcmData, original.pcmData);
        EXPECT_NE(copy.pcmData.data(), original.pcmData.data());
        // The copied description must point at the copy's own data. Were it left pointing at the
        // original's, the copy would read freed memory once the original was reset.
        EXPECT_EQ(copy.bufferDesc->audioData, copy.pcmData.data());
        EXPECT_EQ(copy.bufferDesc->playBegin, 2u);
        EXPECT_EQ(copy.loopCount, loopCount);
        EXPECT_FALSE(copy.pending);
        EXPECT_EQ(copy.playing, loopCount == 255);
        EXPECT_EQ(fakeVoice(2).format.channels, original.waveFormat->basic.channels);
    }
}

TEST_F(SoundVoiceTest, CopyOfAFailedVoiceOrOneRefusedByTheEngineLeavesThisOneReset) {
    SoundVoice failed;
    failed.loadFile(nullptr, "/fake/plugin/missing.wav", 0, 2.0f);
    SoundVoice target;
    load(target, 0);
    target.copyFrom(failed);
    // The target gives up its old sound even though there is nothing to copy. It was never played,
    // so it is destroyed without a Stop.
    EXPECT_EQ(calls(), (Calls{"DestroyVoice #1", "Release"}));
    EXPECT_FALSE(target.engine);
    EXPECT_FALSE(target.bufferDesc);
    EXPECT_FALSE(target.waveFormat);
    EXPECT_EQ(target.play(0), kInvalidCall);

    SoundVoice good;
    load(good, 0);
    fakePlatform.audio.results["CreateSourceVoice"] = kFail;
    // A refused source voice undoes the whole copy, leaving no engine reference or format behind.
    target.copyFrom(good);
    EXPECT_EQ(target.sourceVoice, nullptr);
    EXPECT_FALSE(target.engine);
    EXPECT_FALSE(target.waveFormat);
}

TEST_F(SoundVoiceTest, MovingAnEmptyVoiceIntoALiveOneReleasesItCompletely) {
    SoundVoice voice;
    load(voice, 0);
    voice.playing = true;
    // Assigning an empty voice makes the same calls as reset; the old source voice must not be
    // dropped without being destroyed.
    voice = SoundVoice();
    EXPECT_EQ(calls(), (Calls{"Stop #1 set 0", "FlushSourceBuffers #1", "DestroyVoice #1", "Release"}));
    EXPECT_EQ(voice.sourceVoice, nullptr);
    EXPECT_FALSE(voice.engine);
    EXPECT_FALSE(voice.bufferDesc);
    EXPECT_TRUE(voice.pcmData.empty());
}

TEST_F(SoundVoiceTest, MovingTransfersTheVoiceAndLeavesTheSourceEmpty) {
    std::vector<SoundVoice> voices;
    // Each growth moves the voices and destroys the old objects. A move that left the handle
    // behind would let those destructors take the live source voices away.
    for (int i = 0; i < 5; ++i) {  // growing the array moves the voices
        voices.emplace_back(audio.audioEngine, nullptr, kSound, 255, 0, 2.0f);
    }
    calls().clear();
    SoundVoice taken = std::move(voices[2]);
    EXPECT_TRUE(calls().empty());
    // The third voice made keeps its handle 3, so the move created nothing new in the engine.
    EXPECT_EQ(taken.sourceVoice, reinterpret_cast<platform::SourceVoice*>(uintptr_t{3}));
    EXPECT_TRUE(taken.playing);
    EXPECT_EQ(taken.pcmData.size(), 6u);
    EXPECT_EQ(voices[2].sourceVoice, nullptr);
    EXPECT_FALSE(voices[2].playing);
    EXPECT_FALSE(voices[2].engine);
    EXPECT_FALSE(voices[2].bufferDesc);
    EXPECT_TRUE(voices[2].pcmData.empty());

    // Without the check for the same source voice, the assignment would release the voice first
    // and then move from an emptied object.
    taken = std::move(taken);  // the same source voice: nothing happens
    EXPECT_TRUE(calls().empty());
    EXPECT_NE(taken.sourceVoice, nullptr);
}

TEST_F(SoundVoiceTest, DestructionDestroysTheVoiceWithoutStoppingItThenReleasesTheEngine) {
    {
        SoundVoice voice;
        load(voice, 0);
        // The flag is set to show that the destructor, unlike reset, makes no Stop even for a
        // playing voice, because destroying the source voice ends its sound.
        voice.playing = true;
    }
    EXPECT_EQ(calls(), (Calls{"DestroyVoice #1", "Release"}));
}

}  // namespace
