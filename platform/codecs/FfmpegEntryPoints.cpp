// The FFmpeg entry points the codec converter, the container muxer and the clock resampler use,
// resolved on first use. FFmpeg's libraries pull in some seventy more (video codecs, OpenCL,
// VA-API, ...): loading them with the program would cost a fifth of a second and about 11 MB of memory
// before the window shows, for recordings that mostly never use a codec. The libraries are opened
// when the first codec conversion starts; without them every entry point reports failure, and the
// conversion is refused like one whose encoder is missing.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cerrno>

#include "platform/system/LazyLibrary.h"

// The buffer avio hands its writer became const in libavformat 61.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
#define VEMORRA_AVIO_WRITE_BUFFER const uint8_t*
#else
// Older headers declare the callback's buffer without const. The definition of avio_alloc_context
// below repeats FFmpeg's prototype, and two extern "C" functions of one name may not differ in
// their parameters, so this type has to follow the header compiled against. The write callback in
// WriterIo.cpp picks its buffer type by the same version test, and the two must change together.
#define VEMORRA_AVIO_WRITE_BUFFER uint8_t*
#endif

namespace {

// The # operator quotes its argument as it is spelled, without expanding it. Used directly on
// LIBAVUTIL_VERSION_MAJOR it would quote that name, and the library asked for would be
// "libavutil.so.LIBAVUTIL_VERSION_MAJOR".
#define VEMORRA_STR2(x) #x
// The extra step lets the preprocessor expand the argument before VEMORRA_STR2 quotes it. If
// LIBAVFORMAT_VERSION_MAJOR is 61, VEMORRA_STR hands on 61, VEMORRA_STR2 makes "61", and the
// compiler joins the neighbouring literals into "libavformat.so.61". This needs a macro that
// expands to a bare number, since an expression would be quoted whole.
#define VEMORRA_STR(x) VEMORRA_STR2(x)

// The library built against: the major version names its ABI. Whole sonames as literals, so
// that the package check finds in the program every library it may open.
void* Avutil() {
  // A function-local static is initialised once, by the first call that gets here, and C++ makes
  // other threads wait until that is done, so no lock is needed around it. The result is kept
  // whatever it is: after a failed opening, later calls get the same outcome and the library is
  // not tried again. Nothing here closes the handle, which function addresses resolved from it
  // depend on.
  static void* handle = platform::OpenLibrary("libavutil.so." VEMORRA_STR(LIBAVUTIL_VERSION_MAJOR));
  return handle;
}
// Has a static of its own, so libavcodec is opened apart from libavutil, when a function of its
// group below first asks for it. Code that only resamples, with swr and avutil calls, does not
// open it through here.
void* Avcodec() {
  // FFmpeg numbers its libraries separately, so each name takes the major version of its own
  // library. Another library's macro here could ask for a file that does not exist, or for one
  // with a different ABI.
  static void* handle =
      platform::OpenLibrary("libavcodec.so." VEMORRA_STR(LIBAVCODEC_VERSION_MAJOR));
  return handle;
}
// Serves the avio calls as well as the muxing ones, because libavformat exports both.
void* Avformat() {
  // VEMORRA_AVIO_WRITE_BUFFER above goes by this same major version, so the library opened at run
  // time and the callback type compiled in agree.
  static void* handle =
      platform::OpenLibrary("libavformat.so." VEMORRA_STR(LIBAVFORMAT_VERSION_MAJOR));
  return handle;
}
// Channel layouts and sample formats defined by libavutil are passed to this library's functions,
// so both names have to come from the headers of one FFmpeg build.
void* Swresample() {
  static void* handle =
      platform::OpenLibrary("libswresample.so." VEMORRA_STR(LIBSWRESAMPLE_VERSION_MAJOR));
  return handle;
}

}  // namespace

extern "C" {

// Each entry defines a function with FFmpeg's own name and signature, so callers use the normal
// headers. The first argument picks the library, which the prefix alone does not tell:
// av_packet_alloc belongs to libavcodec, av_write_frame to libavformat. The last one is the result
// when the call cannot be passed on, chosen so that the usual checks catch it: nullptr for
// pointers, the negative AVERROR(ENOSYS) for status codes, nothing for void. av_audio_fifo_size
// and swr_get_delay report amounts, so they give 0. A new entry must repeat the header's prototype
// exactly.
VEMORRA_FORWARD(Avutil, AVAudioFifo*, av_audio_fifo_alloc,
                (enum AVSampleFormat sample_fmt, int channels, int nb_samples),
                (sample_fmt, channels, nb_samples), nullptr)
VEMORRA_FORWARD(Avutil, void, av_audio_fifo_free, (AVAudioFifo * af), (af), )
VEMORRA_FORWARD(Avutil, int, av_audio_fifo_read, (AVAudioFifo * af, void** data, int nb_samples),
                (af, data, nb_samples), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_audio_fifo_size, (AVAudioFifo * af), (af), 0)
VEMORRA_FORWARD(Avutil, int, av_audio_fifo_write, (AVAudioFifo * af, void** data, int nb_samples),
                (af, data, nb_samples), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_channel_layout_copy,
                (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
                (ch_layout, nb_channels), )
VEMORRA_FORWARD(Avutil, void, av_channel_layout_uninit, (AVChannelLayout * channel_layout),
                (channel_layout), )
VEMORRA_FORWARD(Avutil, void, av_dict_free, (AVDictionary * *m), (m), )
VEMORRA_FORWARD(Avutil, int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),
                (pm, key, value, flags), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_dict_set_int,
                (AVDictionary * *pm, const char* key, int64_t value, int flags), (pm, key, value, flags),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, AVFrame*, av_frame_alloc, (void), (), nullptr)
VEMORRA_FORWARD(Avutil, void, av_frame_free, (AVFrame * *frame), (frame), )
VEMORRA_FORWARD(Avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_frame_make_writable, (AVFrame * frame), (frame), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, void, av_frame_unref, (AVFrame * frame), (frame), )
VEMORRA_FORWARD(Avutil, void, av_free, (void* ptr), (ptr), )
VEMORRA_FORWARD(Avutil, void, av_freep, (void* ptr), (ptr), )
VEMORRA_FORWARD(Avutil, void, av_log_set_level, (int level), (level), )
VEMORRA_FORWARD(Avutil, void*, av_malloc, (size_t size), (size), nullptr)
VEMORRA_FORWARD(Avutil, int, av_samples_set_silence,
                (uint8_t * *audio_data, int offset, int nb_samples, int nb_channels,
                 enum AVSampleFormat sample_fmt),
                (audio_data, offset, nb_samples, nb_channels, sample_fmt), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                (errnum, errbuf, errbuf_size), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avutil, int, av_opt_set_int, (void* obj, const char* name, int64_t val, int search_flags),
                (obj, name, val, search_flags), AVERROR(ENOSYS))

VEMORRA_FORWARD(Avcodec, AVPacket*, av_packet_alloc, (void), (), nullptr)
VEMORRA_FORWARD(Avcodec, void, av_packet_free, (AVPacket * *pkt), (pkt), )
VEMORRA_FORWARD(Avcodec, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational tb_src, AVRational tb_dst),
                (pkt, tb_src, tb_dst), )
VEMORRA_FORWARD(Avcodec, void, av_packet_unref, (AVPacket * pkt), (pkt), )
VEMORRA_FORWARD(Avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec),
                nullptr)
VEMORRA_FORWARD(Avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name),
                nullptr)
VEMORRA_FORWARD(Avcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx), )
VEMORRA_FORWARD(Avcodec, int, avcodec_open2,
                (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                (avctx, codec, options), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avcodec, int, avcodec_parameters_from_context,
                (AVCodecParameters * par, const AVCodecContext* codec), (par, codec), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avcodec, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt),
                (avctx, avpkt), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avcodec, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame),
                (avctx, frame), AVERROR(ENOSYS))

VEMORRA_FORWARD(Avformat, int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avformat, int, av_write_trailer, (AVFormatContext * s), (s), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avformat, int, avformat_alloc_output_context2,
                (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name, const char* filename),
                (ctx, oformat, format_name, filename), AVERROR(ENOSYS))
VEMORRA_FORWARD(Avformat, void, avformat_free_context, (AVFormatContext * s), (s), )
VEMORRA_FORWARD(Avformat, int, avformat_init_output, (AVFormatContext * s, AVDictionary** options), (s, options),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Avformat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c), nullptr)
VEMORRA_FORWARD(Avformat, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options), (s, options),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Avformat, AVIOContext*, avio_alloc_context,
                (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                 int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                 int (*write_packet)(void* opaque, VEMORRA_AVIO_WRITE_BUFFER buf, int buf_size),
                 int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek), nullptr)
VEMORRA_FORWARD(Avformat, void, avio_context_free, (AVIOContext * *s), (s), )
VEMORRA_FORWARD(Avformat, void, avio_flush, (AVIOContext * s), (s), )

VEMORRA_FORWARD(Swresample, int, swr_alloc_set_opts2,
                (struct SwrContext * *ps, AVChannelLayout* out_ch_layout,
                 enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout,
                 enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx),
                (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
                 in_sample_rate, log_offset, log_ctx),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Swresample, int, swr_convert,
                (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                (s, out, out_count, in, in_count), AVERROR(ENOSYS))
VEMORRA_FORWARD(Swresample, int, swr_set_matrix,
                (struct SwrContext * s, const double* matrix, int stride), (s, matrix, stride),
                AVERROR(ENOSYS))
VEMORRA_FORWARD(Swresample, void, swr_free, (struct SwrContext * *s), (s), )
VEMORRA_FORWARD(Swresample, int64_t, swr_get_delay, (struct SwrContext * s, int64_t base), (s, base), 0)
VEMORRA_FORWARD(Swresample, int, swr_get_out_samples, (struct SwrContext * s, int in_samples),
                (s, in_samples), AVERROR(ENOSYS))
VEMORRA_FORWARD(Swresample, int, swr_init, (struct SwrContext * s), (s), AVERROR(ENOSYS))
VEMORRA_FORWARD(Swresample, int, swr_set_compensation,
                (struct SwrContext * s, int sample_delta, int compensation_distance),
                (s, sample_delta, compensation_distance), AVERROR(ENOSYS))

}  // extern "C"
