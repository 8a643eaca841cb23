#pragma once
// MPEG audio Layer I and Layer II decoder (ISO/IEC 11172-3, and the lower
// sampling frequencies of ISO/IEC 13818-3), one frame at a time, to float
// PCM between -1.0 and 1.0. Layer III and free format are not decoded.
//
// One instance per playback, used by the decoder thread only.

#include <cstdint>
#include <span>

#include "common/ByteReader.h"

inline constexpr int MPA_HEADER_BYTES = 4;
inline constexpr int MPA_MAX_FRAME_BYTES = 3840;

struct MpaFrameInfo {
    int nLayer = 0;             // 1 or 2
    bool bLsf = false;          // ID 0: the lower sampling frequencies
    bool bProtected = false;    // protection_bit 0: a 16-bit CRC follows the header
    int nBitrateIndex = 0;
    int nBitrateKbps = 0;
    int nSampleRate = 0;        // Hz
    int nMode = 0;              // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int nModeExtension = 0;
    int nFrameLength = 0;       // bytes, header included
    bool bTwoChannels = false;  // mode other than single channel
    int Channels() const { return bTwoChannels ? 2 : 1; }
    int SamplesPerChannel() const { return nLayer == 1 ? 384 : 1152; }
};

// Checks the 32-bit header word (first byte in the top bits). 0 when it is
// an acceptable Layer I/II header (info filled), else 1.
int mpaSyncFrame(std::uint32_t header, MpaFrameInfo& info);

// The number of subbands a Layer II frame carries (the sblimit of the bit
// allocation table that ISO/IEC 11172-3 or 13818-3 selects for it).
int mpaSubbandLimit(const MpaFrameInfo& info);

class MpaDecoder {
public:
    MpaDecoder() { Reset(); }

    // Zeroes both synthesis filter states (start of a playback).
    void Reset();

    // Decodes the frame `frame` (exactly info.nFrameLength bytes, header
    // first) described by info, writing SamplesPerChannel() samples per
    // channel to out (two channels interleaved, left first). 0 when the frame
    // was decoded; 1 when it was refused (forbidden allocation, or its side
    // information and samples need more bytes than the frame has). A refused
    // frame may have written part of out.
    int mpaDecodeFrame(std::span<const std::uint8_t> frame, const MpaFrameInfo& info, float* out);

private:
    // The polyphase synthesis state of one channel: the last 16 outputs of
    // the matrixing (the standard's V vector), newest at `pos`.
    struct Synthesis {
        float v[16][64];
        int pos;
    };

    int mpaLayer1(CByteReader& reader, const MpaFrameInfo& info, float* out);
    int mpaLayer2(CByteReader& reader, const MpaFrameInfo& info, float* out);
    // Runs the synthesis of one channel over 32 subband samples and writes
    // 32 PCM samples to out with the given stride (1 mono, 2 interleaved).
    void mpaSynthesis(int channel, const float* subbands, float* out, int stride);

    Synthesis m_synthesis[2];
};
