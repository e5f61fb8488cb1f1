#pragma once

// Deterministic music-like test signals: harmonic tones playing a chord progression in a chosen key,
// detuned by a chosen number of cents, over a kick, snare and hi-hat beat at a chosen tempo.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace plix
{

struct MusicParams
{
    double sampleRate = 44100.0;
    int tonic = 0;             // 0 = C
    bool minor = false;
    double centsOffset = 0.0;  // every tone is this much sharp of the A440 grid
    double bpm = 120.0;        // 0 or less: no percussion, chords change every two seconds
    double toneLevel = 0.08;   // amplitude of each tone's fundamental
    double beatLevel = 0.5;    // 0: tones only
    int harmonics = 4;         // partials per tone, amplitudes falling by harmonicDecay
    uint32_t seed = 1;         // noise of the snare and hi-hat
};

class SyntheticMusic
{
public:
    static constexpr int numVoices = 4; // bass plus a three-note chord
    static constexpr int maxHarmonics = 8;
    static constexpr int chordsPerProgression = 4;
    static constexpr int beatsPerBar = 4;

    explicit SyntheticMusic (const MusicParams& p) : params (p)
    {
        params.harmonics = std::clamp (params.harmonics, 1, maxHarmonics);
        const double beatSeconds = params.bpm > 0.0 ? 60.0 / params.bpm : noBeatChordSeconds / beatsPerBar;
        beatSamples = beatSeconds * params.sampleRate;
        noiseState = params.seed == 0 ? 1u : params.seed;
        for (auto& voice : phasors)
            voice.fill ({ 1.0, 0.0 });
    }

    // Continues the stream with the next count samples.
    void render (float* out, int64_t count)
    {
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<float> (nextSample());
    }

    std::vector<float> render (double seconds)
    {
        std::vector<float> v (static_cast<size_t> (std::llround (seconds * params.sampleRate)));
        render (v.data(), static_cast<int64_t> (v.size()));
        return v;
    }

    const MusicParams& getParams() const { return params; }

private:
    static constexpr double twoPi = 6.283185307179586;
    static constexpr double noBeatChordSeconds = 2.0;
    static constexpr double harmonicDecay = 0.6;
    static constexpr double toneSustain = 0.6;       // the struck part decays to this share
    static constexpr double toneStrikeSeconds = 0.25;
    static constexpr double kickSeconds = 0.12;
    static constexpr double snareSeconds = 0.06;
    static constexpr double hatSeconds = 0.015;
    static constexpr double hatLevel = 0.3;          // relative to beatLevel
    static constexpr double snareLevel = 0.5;
    static constexpr int renormaliseEvery = 1024;    // keeps the phasors on the unit circle

    struct Chord
    {
        int root;  // semitones above the tonic
        bool minor;
    };

    Chord chordAt (int64_t bar) const
    {
        // I IV V I in major, i iv V i in minor (the dominant with its leading tone).
        static constexpr Chord majorProgression[chordsPerProgression] = { { 0, false }, { 5, false }, { 7, false }, { 0, false } };
        static constexpr Chord minorProgression[chordsPerProgression] = { { 0, true }, { 5, true }, { 7, false }, { 0, true } };
        const auto& table = params.minor ? minorProgression : majorProgression;
        return table[bar % chordsPerProgression];
    }

    // MIDI pitches of the bass and the three chord notes.
    std::array<int, numVoices> voicing (const Chord& c) const
    {
        const int root = (params.tonic + c.root) % 12;
        const int bass = 36 + root;
        const int low = 55 + (root + 12 - 7) % 12; // chord root placed in G3..F#4
        return { bass, low, low + (c.minor ? 3 : 4), low + 7 };
    }

    void setChord (const Chord& c)
    {
        const auto notes = voicing (c);
        for (int v = 0; v < numVoices; ++v)
        {
            const double hz = 440.0 * std::pow (2.0, (notes[static_cast<size_t> (v)] - 69) / 12.0 + params.centsOffset / 1200.0);
            for (int h = 0; h < params.harmonics; ++h)
            {
                const double f = hz * (h + 1);
                const bool audible = f < 0.45 * params.sampleRate;
                rotations[static_cast<size_t> (v)][static_cast<size_t> (h)] =
                    audible ? std::polar (1.0, twoPi * f / params.sampleRate) : std::complex<double> (1.0, 0.0);
                amplitudes[static_cast<size_t> (v)][static_cast<size_t> (h)] =
                    audible ? params.toneLevel * std::pow (harmonicDecay, h) : 0.0;
            }
        }
    }

    double noise()
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return static_cast<double> (noiseState) / 2147483648.0 - 1.0;
    }

    double nextSample()
    {
        const double position = static_cast<double> (sampleIndex) / beatSamples; // in beats
        const auto beat = static_cast<int64_t> (position);
        const double sinceBeat = (position - static_cast<double> (beat)) * beatSamples / params.sampleRate;
        const int64_t bar = beat / beatsPerBar;
        if (bar != currentBar)
        {
            currentBar = bar;
            setChord (chordAt (bar));
        }

        const double strike = toneSustain + (1.0 - toneSustain) * std::exp (-sinceBeat / toneStrikeSeconds);
        double tones = 0.0;
        for (size_t v = 0; v < numVoices; ++v)
            for (size_t h = 0; h < static_cast<size_t> (params.harmonics); ++h)
            {
                auto& z = phasors[v][h];
                tones += amplitudes[v][h] * z.imag();
                z *= rotations[v][h];
            }
        if (++sampleIndex % renormaliseEvery == 0)
            for (auto& voice : phasors)
                for (auto& z : voice)
                    z /= std::abs (z);

        double drums = 0.0;
        if (params.bpm > 0.0 && params.beatLevel > 0.0)
        {
            if (beat != currentBeat)
            {
                currentBeat = beat;
                kickPhase = 0.0;
            }
            const double kickHz = 50.0 + 100.0 * std::exp (-sinceBeat / 0.03);
            kickPhase += twoPi * kickHz / params.sampleRate;
            drums += std::sin (kickPhase) * std::exp (-sinceBeat / kickSeconds);
            const double n = noise();
            drums += hatLevel * n * std::exp (-sinceBeat / hatSeconds);
            if (beat % 2 == 1)
                drums += snareLevel * n * std::exp (-sinceBeat / snareSeconds);
            drums *= params.beatLevel;
        }
        return tones * strike + drums;
    }

    MusicParams params;
    double beatSamples = 0.0;
    int64_t sampleIndex = 0;
    int64_t currentBar = -1;
    int64_t currentBeat = -1;
    double kickPhase = 0.0;
    uint32_t noiseState = 1;
    std::array<std::array<std::complex<double>, maxHarmonics>, numVoices> phasors {};
    std::array<std::array<std::complex<double>, maxHarmonics>, numVoices> rotations {};
    std::array<std::array<double, maxHarmonics>, numVoices> amplitudes {};
};

} // namespace plix
