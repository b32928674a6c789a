// The show's music: an MP3 copied, or a song decoded (libsndfile, else ffmpeg in a process of
// its own) and encoded by LAME; its length and what of the timeline it reaches.
#include "tools/make/song.h"

#include "platform/audio/mp3/mp3_reader.h"
#include "tools/media/programs.h"
#include "tools/media/soundtrack.h"
#include "tools/media/writers.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn below, so ffmpeg runs with this process's environment.
extern char **environ;

namespace {

// An MP3 that every system's decoder plays: Layer III of fixed-size frames (the Windows
// codec plays no other), which the show's reader lays out and this system's decoder plays.
bool plays_everywhere(const std::string &path) {
    // The checks run in order and stop at the first that fails: the layout is read only if the
    // file opened, and a frame of layer other than III or with a zero bitrate is refused.
    std::unique_ptr<mp3_source> source = mp3_source::open_file(path.c_str(), 0, 0);
    mp3_layout layout{};
    return source && read_mp3_layout(*source, &layout) && layout.audio_frame.layer == 3 &&
           layout.audio_frame.bitrate > 0 && soundtrack_bytes(path.c_str()) > 0;
}

// What libsndfile opened, as a viewer calls it.
std::string sndfile_kind(int format) {
    // Only the major type decides the name; for Ogg the subtype is looked at as well, to tell Opus
    // from Vorbis.
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
        return "WAV";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
    case SF_FORMAT_MPEG:
        return "MPEG audio";
    default:
        break;
    }
    // For any other type, libsndfile itself is asked for the type's name, with no open file
    // needed; if it has none, the phrase "sound" stands.
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name
               ? info.name
               : "sound";
}

// Any number of channels as stereo: the first two are left and right, a single one is both,
// and each further one goes to both at -3 dB, the whole scaled down to keep its peaks.
void to_stereo(const float *in, std::size_t frames, int channels, float *out) {
    // With more than two channels each extra one adds at 0.7071, so the largest possible sum is 1
    // + 0.7071 × (channels - 2), and the gain is its inverse. For 6 channels that is 1 / 3.83 ≈
    // 0.261, so inputs within ±1 stay within ±1.
    const float side = 0.70710678f;
    const float gain = channels > 2 ? 1.0f / (1.0f + side * static_cast<float>(channels - 2)) : 1;
    // `in` holds frames × channels samples, and `out` must hold 2 × frames.
    for (std::size_t i = 0; i < frames; ++i) {
        const float *f = in + i * static_cast<std::size_t>(channels);
        // Mono is copied to both sides unscaled.
        if (channels == 1) {
            out[2 * i] = out[2 * i + 1] = f[0];
            continue;
        }
        float rest = 0;
        for (int c = 2; c < channels; ++c)
            rest += f[c] * side;
        out[2 * i] = (f[0] + rest) * gain;
        out[2 * i + 1] = (f[1] + rest) * gain;
    }
}

// Encodes at the song's own sample rate, in blocks of 4096 frames. Progress is done / total
// frames, or 0 when libsndfile does not know the total. The file is closed whichever way it ends.
int encode_with_sndfile(const std::string &path, const std::string &mp3_path,
                        const std::function<bool(double)> &progress, std::string *why) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        *why = std::string("cannot be decoded (libsndfile: ") + sf_strerror(nullptr) + ")";
        return 0;
    }
    media::mp3_encoder encoder;
    // If the encoder cannot open, `ok` is 0, the loop never runs, and the file is still closed
    // below.
    int ok = encoder.open(mp3_path, info.samplerate);
    if (!ok)
        *why = "LAME cannot encode sound at " + std::to_string(info.samplerate) + " Hz";
    const std::size_t block = 4096;
    std::vector<float> in(block * static_cast<std::size_t>(info.channels)), stereo(block * 2);
    sf_count_t done = 0;
    while (ok) {
        const sf_count_t got = sf_readf_float(file, in.data(), block);
        // Zero means the end, and a negative count means an error; either ends the loop, and
        // sf_error below tells them apart.
        if (got <= 0)
            break;
        to_stereo(in.data(), static_cast<std::size_t>(got), info.channels, stereo.data());
        ok = encoder.add(stereo.data(), static_cast<std::size_t>(got));
        if (!ok)
            *why = "cannot write the music (" + std::string(std::strerror(errno)) + ")";
        done += got;
        // A false answer from the callback stops the work.
        if (ok && !progress(info.frames > 0 ? double(done) / double(info.frames) : 0)) {
            *why = "interrupted";
            ok = 0;
        }
    }
    if (ok && sf_error(file) != SF_ERR_NO_ERROR) {
        *why = std::string("cannot be decoded (libsndfile: ") + sf_strerror(file) + ")";
        ok = 0;
    }
    // A file that opened but yielded no frames is refused.
    if (ok && done == 0) {
        *why = "holds no sound";
        ok = 0;
    }
    sf_close(file);
    // The encoder is finished only when every step before it succeeded.
    if (ok && !encoder.finish()) {
        *why = "cannot write the music (" + std::string(std::strerror(errno)) + ")";
        ok = 0;
    }
    return ok;
}

// ffmpeg, run as a program of its own: the song's first sound stream as 44100 Hz stereo
// 32-bit floating point on its standard output, its complaints on standard error.
int encode_with_ffmpeg(const std::string &path, const std::string &mp3_path,
                       const std::function<bool(double)> &progress, std::string *why) {
    // Finding no ffmpeg, or failing to make either pipe, closes whatever pipe ends were made.
    const std::string program = find_program("ffmpeg");
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // The pipes close on exec; the dup2 actions below give the child its own copies as fds 1 and
    // 2, without that flag, so no other pipe end leaks into ffmpeg.
    if (program.empty() || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        *why = program.empty() ? "needs ffmpeg, which is not installed" : "cannot start ffmpeg";
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        return 0;
    }
    // "file:" keeps a name that starts with "-" or holds ":" a file's name.
    const std::string input = "file:" + path;
    const char *args[] = {"ffmpeg", "-nostdin",    "-hide_banner", "-loglevel", "error",
                          "-i",     input.c_str(), "-vn",          "-map",      "0:a:0",
                          "-f",     "f32le",       "-ac",          "2",         "-ar",
                          "44100",  "pipe:1",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Standard input comes from /dev/null, so ffmpeg never reads the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                    const_cast<char *const *>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the write ends, so a read returns 0 once ffmpeg exits; otherwise the loop
    // below would never see the end.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        *why = std::string("cannot start ffmpeg (") + std::strerror(spawned) + ")";
        return 0;
    }

    media::mp3_encoder encoder;
    // 44100 Hz, the same as the -ar given to ffmpeg.
    int ok = encoder.open(mp3_path, 44100);
    if (!ok)
        *why = "cannot write the music (" + std::string(std::strerror(errno)) + ")";
    std::string complaint;
    std::vector<unsigned char> pending; // bytes of a sample frame not yet whole
    std::vector<unsigned char> chunk(1 << 16);
    std::size_t frames = 0;
    bool out_open = true, err_open = true;
    // Both pipes are drained together, so ffmpeg cannot stall on a full standard-error pipe while
    // standard output is read.
    while (ok && (out_open || err_open)) {
        // poll ignores an entry whose fd is -1, so a closed pipe drops out.
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        // The 250 ms timeout lets the interruption check below run at least four times a second
        // while ffmpeg is quiet; EINTR only retries.
        if (poll(fds, 2, 250) < 0 && errno != EINTR)
            break;
        // The fraction is always 0, because the song's length is unknown here.
        if (!progress(0)) {
            *why = "interrupted";
            ok = 0;
            break;
        }
        // Standard error is always read, to drain it, but only about the first 4096 bytes are
        // kept.
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(err[0], chunk.data(), chunk.size());
            if (got <= 0)
                err_open = false;
            else if (complaint.size() < 4096)
                complaint.append(reinterpret_cast<char *>(chunk.data()), std::size_t(got));
        }
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t got = read(out[0], chunk.data(), chunk.size());
            if (got <= 0) {
                out_open = false;
                continue;
            }
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
            // A stereo frame is 8 bytes (two f32le samples). With nothing pending, a read of 65537
            // bytes gives 8192 frames, and 1 byte waits for the next read.
            const std::size_t whole = pending.size() / 8;
            std::vector<float> samples(whole * 2);
            std::memcpy(samples.data(), pending.data(), whole * 8);
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(whole * 8));
            ok = encoder.add(samples.data(), whole);
            if (!ok)
                *why = "cannot write the music (" + std::string(std::strerror(errno)) + ")";
            frames += whole;
        }
    }
    close(out[0]);
    close(err[0]);
    // On failure ffmpeg is stopped before waitpid, so the wait does not outlast it.
    if (!ok)
        kill(pid, SIGTERM);
    int status = 0;
    // Retried on EINTR, so the child is always reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A nonzero exit, or death by a signal, counts as failure even when output arrived.
    if (ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // ffmpeg's first line says what it could not do.
        const std::string first = complaint.substr(0, complaint.find('\n'));
        *why = "ffmpeg cannot decode it" + (first.empty() ? std::string() : " (" + first + ")");
        ok = 0;
    }
    if (ok && frames == 0) {
        *why = "holds no sound";
        ok = 0;
    }
    if (ok && !encoder.finish()) {
        *why = "cannot write the music (" + std::string(std::strerror(errno)) + ")";
        ok = 0;
    }
    return ok;
}

} // namespace

// Decides only how the song will be written: a copy, libsndfile, or ffmpeg, tried in that order.
// Nothing is written here.
int plan_song(const std::string &path, song_plan *plan, std::string *why) {
    // Cleared so that a failed fopen that sets no errno reports EIO.
    errno = 0;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st {};
    // Opening a folder for reading can succeed, so fstat's S_ISDIR catches it.
    if (!f || fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        *why = f ? std::string("a folder, not a song")
                 : std::string("cannot be read (") + std::strerror(errno ? errno : EIO) + ")";
        if (f)
            std::fclose(f);
        return 0;
    }
    std::fclose(f);
    if (st.st_size == 0) {
        *why = "an empty file";
        return 0;
    }
    // Checked first, so an MP3 the reader accepts is copied unchanged even though libsndfile might
    // open it too.
    if (plays_everywhere(path)) {
        *plan = {song_way::copy, "MP3"};
        return 1;
    }
    SF_INFO info{};
    if (SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info)) {
        sf_close(file);
        if (info.frames == 0) {
            *why = "holds no sound";
            return 0;
        }
        *plan = {song_way::sndfile, sndfile_kind(info.format)};
        return 1;
    }
    // Only ffmpeg's presence is checked; whether it can decode the file is known only in
    // write_song.
    if (find_program("ffmpeg").empty()) {
        *why = "not a song that ulvo-make reads by itself (MP3, WAV, FLAC, Ogg Vorbis, Opus); "
               "others, such as AAC and M4A, are read through ffmpeg, which is not installed";
        return 0;
    }
    *plan = {song_way::ffmpeg, "a song for ffmpeg"};
    return 1;
}

int write_song(const std::string &path, const song_plan &plan, const std::string &mp3_path,
               const std::function<bool(double)> &progress, std::string *why) {
    switch (plan.way) {
    case song_way::copy: {
        std::error_code error;
        // Without overwrite options, copy_file fails if mp3_path already exists.
        std::filesystem::copy_file(path, mp3_path, error);
        if (error)
            *why = "cannot be copied (" + error.message() + ")";
        return error ? 0 : 1;
    }
    case song_way::sndfile:
        return encode_with_sndfile(path, mp3_path, progress, why);
    case song_way::ffmpeg:
        return encode_with_ffmpeg(path, mp3_path, progress, why);
    }
    // Reached only for a `way` outside the three cases.
    return 0;
}

double music_seconds(const std::string &mp3_path) {
    const std::int64_t bytes = soundtrack_bytes(mp3_path.c_str());
    // -1 when soundtrack_bytes fails; for example, 1764000 bytes give 10 s.
    return bytes < 0 ? -1.0 : double(bytes) / 176400.0;
}

// The thresholds are checked from the top down; 60 s, for instance, falls in the 55 to 68 s
// branch.
std::string song_phases(double seconds) {
    if (seconds >= 68)
        return "it reaches the strobe (from 68 s)";
    const std::string shorter = "a song shorter than 68 s ends before the strobe: this one ends ";
    if (seconds >= 55)
        return shorter + "in the stronger noise (55 to 68 s)";
    if (seconds >= 15)
        return shorter + "in the fade (15 to 55 s), before the stronger noise (55 s)";
    return shorter + "during the title (0 to 15 s), before the pictures (15 s)";
}
