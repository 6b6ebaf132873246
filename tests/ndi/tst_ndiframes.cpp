// What the receiver reads from a frame, for every FourCC and for frames that
// lie about their size: each case sits in a buffer of exactly the bytes the
// frame may hold, so a read past it shows under AddressSanitizer.
#include "Drops.h"
#include "FrameLayout.h"
#include "FrameReaders.h"
#include "NdiVideoBuffer.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Registers the enum with Qt's metatype system, the form in which QTest stores the cells of a data
// table's brightness column.
Q_DECLARE_METATYPE(ndi::Brightness)

namespace {

constexpr int kUnknownFourCC = NDI_LIB_FOURCC('A', 'B', 'C', 'D');

// Describes a picture without copying it: the frame only points at `data`, so the caller's buffer
// must outlive the frame. A stride of 0 stands for packed lines. Fields not set here keep the
// defaults of the SDK struct's constructor.
NDIlib_video_frame_v2_t videoFrame(int fourcc, int xres, int yres, int stride, uint8_t* data)
{
    NDIlib_video_frame_v2_t f;
    // The cast lets a table row carry its FourCC as a plain int, so that a code outside the enum,
    // such as kUnknownFourCC, can be put in a frame too.
    f.FourCC = NDIlib_FourCC_video_type_e(fourcc);
    f.xres = xres;
    f.yres = yres;
    f.line_stride_in_bytes = stride;
    f.p_data = data;
    return f;
}

// A sender and a receiver of this process, to get frames in runtime memory.
struct Loop
{
    NDIlib_send_instance_t sender = nullptr;
    NDIlib_recv_instance_t receiver = nullptr;
    // Owns `receiver`, which is why the destructor makes no destroy call for it. Wrapped frames
    // share this handle and keep the receiver alive for as long as they exist.
    ndi::RecvHandlePtr handle;

    explicit Loop(const char* name)
    {
        NDIlib_send_create_t send;
        send.p_ndi_name = name;
        // Without clocking, a send call is not held back to the frame rate, so the tables run as
        // fast as the machine allows.
        send.clock_video = false;
        send.clock_audio = false;
        sender = NDIlib_send_create(&send);
        uint32_t count = 0;
        // The list is read once, without waiting for discovery, so the sender has to exist before
        // the finder is created. The runtime lists a source under a longer name that includes the
        // machine's, hence the search for `name` inside it.
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(nullptr);
        const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
        std::string full;
        for (uint32_t i = 0; i < count; ++i)
            if (std::strstr(sources[i].p_ndi_name, name))
                full = sources[i].p_ndi_name;
        // The source names belong to the finder and go with it. `full` is a copy, and it also has
        // to last until the receiver has been created from its c_str() below.
        NDIlib_find_destroy(finder);
        NDIlib_recv_create_v3_t settings;
        settings.source_to_connect_to.p_ndi_name = full.c_str();
        // Pictures as they were sent: a UYVY receiver gets RGB ones as UYVY.
        settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        receiver = NDIlib_recv_create_v3(&settings);
        handle = std::make_shared<ndi::RecvHandle>(receiver);
    }
    // Lets go of the receiver before the sender it is connected to. A wrapped frame that still
    // held the handle would turn that order round, so such frames must be gone before the Loop is.
    ~Loop()
    {
        handle.reset();
        NDIlib_send_destroy(sender);
    }
    // The frame as a receiver gets it, or one without data when the
    // runtime refused it.
    NDIlib_video_frame_v2_t roundTrip(const NDIlib_video_frame_v2_t& frame)
    {
        // The capture below has a timeout of 0: the frame must be ready when the send returns, and
        // an answer other than video is taken as a refusal. A frame that did arrive is runtime
        // memory which the caller has to free or pass on to wrapVideoFrame().
        NDIlib_send_send_video_v2(sender, &frame);
        NDIlib_video_frame_v2_t got;
        if (NDIlib_recv_capture_v3(receiver, &got, nullptr, nullptr, 0) != NDIlib_frame_type_video)
            return NDIlib_video_frame_v2_t{};
        return got;
    }
};

} // namespace

class tst_NdiFrames : public QObject
{
    Q_OBJECT

private slots:
    void dropLineSaysWhatWasDroppedByKind();
    void readersStayInsideTheFrame_data();
    void readersStayInsideTheFrame();
    void audioPeakReadsOnlyWhatTheStrideHolds_data();
    void audioPeakReadsOnlyWhatTheStrideHolds();
    void shownPlanesFollowTheFourCC_data();
    void shownPlanesFollowTheFourCC();
    void hugeFramesAreShownOnlyWhenQtCanMapThem_data();
    void hugeFramesAreShownOnlyWhenQtCanMapThem();
    void frameRateIsTheSourceRate_data();
    void frameRateIsTheSourceRate();
};

void tst_NdiFrames::readersStayInsideTheFrame_data()
{
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<int>("xres");
    QTest::addColumn<int>("yres");
    QTest::addColumn<int>("stride");
    QTest::addColumn<qint64>("bytes");     // the frame's buffer
    QTest::addColumn<qint64>("headBytes"); // how many of them get `head`, the rest `tail`
    QTest::addColumn<int>("head");
    QTest::addColumn<int>("tail");
    QTest::addColumn<ndi::Brightness>("brightness");
    QTest::addColumn<bool>("shown");

    using B = ndi::Brightness;
    const int uyvy = NDIlib_FourCC_video_type_UYVY, bgrx = NDIlib_FourCC_video_type_BGRX;
    const int nv12 = NDIlib_FourCC_video_type_NV12, i420 = NDIlib_FourCC_video_type_I420;
    QTest::newRow("uyvy bright") << uyvy << 64 << 36 << 0 << qint64(64 * 36 * 2) << qint64(0) << 0 << 200
                                 << B::Bright << true;
    // The stride is given but equals the packed 64 * 2. Luma 32 is the highest that still counts
    // as dark; the "nv12 bright" row holds the other side with 33.
    QTest::newRow("uyvy dark") << uyvy << 64 << 36 << 128 << qint64(64 * 36 * 2) << qint64(0) << 0 << 32
                               << B::Dark << true;
    // A line is 63 * 2 = 126 bytes, so its last four-byte UYVY group is only half there. A reader
    // going by whole groups would run two bytes past the buffer on the last line.
    QTest::newRow("uyvy odd width") << uyvy << 63 << 36 << 0 << qint64(63 * 36 * 2) << qint64(0) << 0 << 200
                                    << B::Bright << true;
    // The first 4608 bytes are the UYVY plane at 16, the other 2304 the alpha plane at 255. Dark
    // is right only if alpha is left out of the reading.
    QTest::newRow("uyva dark, alpha plane bright") << int(NDIlib_FourCC_video_type_UYVA) << 64 << 36 << 0
                                                   << qint64(64 * 36 * 3) << qint64(64 * 36 * 2) << 16 << 255
                                                   << B::Dark << true;
    // Padded lines; the buffer ends with the last line's picture, as when
    // the picture is cut out of a larger one.
    QTest::newRow("bgrx with padded lines") << bgrx << 64 << 36 << 320 << qint64(320 * 35 + 256) << qint64(0) << 0
                                            << 24 << B::Dark << true;
    // RGB has a limit of its own: a picture with all bytes at 24, as in the row before, is dark,
    // and one at 25 is already bright, while luma stays dark up to 32.
    QTest::newRow("rgba bright") << int(NDIlib_FourCC_video_type_RGBA) << 64 << 36 << 0 << qint64(64 * 36 * 4)
                                 << qint64(0) << 0 << 25 << B::Bright << true;
    // The old reading took NV12 for four bytes a pixel: past the luma into
    // the chroma, then past the buffer.
    QTest::newRow("nv12 dark luma, bright chroma") << nv12 << 64 << 36 << 0 << qint64(64 * 36 * 3 / 2)
                                                   << qint64(64 * 36) << 16 << 200 << B::Dark << true;
    QTest::newRow("nv12 bright") << nv12 << 64 << 36 << 0 << qint64(64 * 36 * 3 / 2) << qint64(64 * 36) << 33 << 128
                                 << B::Bright << true;
    // Luma takes 80 * 36 = 2880 bytes and the first chroma plane 40 * 18 = 720. The last plane
    // ends with the 32 picture bytes of its 18th line, without padding: 40 * 17 + 32 = 712, so
    // 4312 in all.
    QTest::newRow("i420 dark, padded") << i420 << 64 << 36 << 80 << qint64(80 * 36 + 40 * 18 + 40 * 17 + 32)
                                       << qint64(80 * 36) << 32 << 255 << B::Dark << true;
    QTest::newRow("yv12 bright") << int(NDIlib_FourCC_video_type_YV12) << 64 << 36 << 0 << qint64(64 * 36 * 3 / 2)
                                 << qint64(64 * 36) << 100 << 128 << B::Bright << true;
    // 16-bit luma 0x2110 is just above 8-bit 32; 0x20ff just below.
    QTest::newRow("p216 bright, not shown") << int(NDIlib_FourCC_video_type_P216) << 64 << 36 << 0
                                            << qint64(64 * 36 * 4) << qint64(0) << 0 << 0x21 << B::Bright << false;
    // Filling with one byte value sets both halves of a 16-bit sample: 0x20 gives 0x2020 here, and
    // 0x21 gave 0x2121 in the row before. Both formats can be read for brightness although neither
    // can be shown.
    QTest::newRow("pa16 dark, not shown") << int(NDIlib_FourCC_video_type_PA16) << 64 << 36 << 0
                                          << qint64(64 * 36 * 6) << qint64(0) << 0 << 0x20 << B::Dark << false;

    // Frames that cannot be read: a buffer of a few bytes, which nothing may
    // read beyond.
    const auto refused = [&](const char* name, int fourcc, int xres, int yres, int stride) {
        // The bytes are 200, which would read as bright, so Unreadable can only come from refusing
        // the frame by its header.
        QTest::newRow(name) << fourcc << xres << yres << stride << qint64(16) << qint64(0) << 0 << 200
                            << B::Unreadable << false;
    };
    // 64 UYVY pixels need 128 bytes a line; with 64 the lines would overlap.
    refused("uyvy stride below the width", uyvy, 64, 36, 64);
    refused("bgrx stride below the width", bgrx, 64, 36, 128);
    refused("negative stride", bgrx, 64, 36, -256);
    // 4:2:0 chroma has one line for two of luma and one sample for two pixels, so an odd height
    // here, or an odd width in the next row, leaves a chroma line or column without a whole size.
    refused("nv12 odd height", nv12, 64, 35, 0);
    refused("i420 odd width", i420, 63, 36, 0);
    refused("unknown fourcc", kUnknownFourCC, 64, 36, 0);
    refused("no width", uyvy, 0, 36, 0);
    refused("negative height", uyvy, 64, -36, 0);
    // 600000000 * 4 is 2400000000, above the int maximum of 2147483647; in 32 bits it would wrap
    // to a negative line size.
    refused("width times four beyond int", bgrx, 600000000, 2, 0);
    // The stride is ample for 1000 pixels, so no single field gives this frame away. Only stride
    // times height, about 4.6e18, does, and that has to be worked out in 64 bits.
    refused("stride of int max, height of int max", uyvy, 1000, std::numeric_limits<int>::max(),
            std::numeric_limits<int>::max());
}

// Checks the readers first on a heap buffer of the exact size, then on the copy the runtime hands
// over, and expects the same answers from both.
void tst_NdiFrames::readersStayInsideTheFrame()
{
    QFETCH(int, fourcc);
    QFETCH(int, xres);
    QFETCH(int, yres);
    QFETCH(int, stride);
    QFETCH(qint64, bytes);
    QFETCH(qint64, headBytes);
    QFETCH(int, head);
    QFETCH(int, tail);
    auto buffer = std::make_unique<uint8_t[]>(size_t(bytes));
    std::memset(buffer.get(), head, size_t(headBytes));
    std::memset(buffer.get() + headBytes, tail, size_t(bytes - headBytes));

    const NDIlib_video_frame_v2_t frame = videoFrame(fourcc, xres, yres, stride, buffer.get());
    QTEST(ndi::brightness(frame), "brightness");
    QTEST(ndi::canWrap(frame), "shown");
    // The same header without data must be refused, also in the rows whose picture is readable.
    QCOMPARE(ndi::brightness(videoFrame(fourcc, xres, yres, stride, nullptr)), ndi::Brightness::Unreadable);
    QVERIFY(!ndi::canWrap(videoFrame(fourcc, xres, yres, stride, nullptr)));

    // The runtime takes what can be read and nothing else, and copies all of
    // it (the buffer's last byte arrives).
    Loop loop("Frames table");
    const NDIlib_video_frame_v2_t got = loop.roundTrip(frame);
    // Ties the runtime's idea of a valid frame to ours: it must pass on exactly those that
    // brightness() can read. That includes the 16-bit rows, which canWrap() turns down.
    QCOMPARE(got.p_data != nullptr, ndi::brightness(frame) != ndi::Brightness::Unreadable);
    if (got.p_data) {
        // A stride of 0 comes back filled in with the packed line size, while a stride that was
        // given comes back unchanged.
        QCOMPARE(got.line_stride_in_bytes, stride ? stride : int(ndi::minimumLineStride(frame.FourCC, xres)));
        QCOMPARE(got.p_data[bytes - 1], uint8_t(tail));
        QCOMPARE(ndi::brightness(got), ndi::brightness(frame));
        // Returns the captured memory to the receiver it came from, so it has to follow the last
        // read of `got` and come before `loop` ends.
        NDIlib_recv_free_video_v2(loop.receiver, &got);
    }
}

// One channel of 480 float samples takes 1920 bytes. A peak of 0 stands for a frame that must be
// refused, because every readable row holds a sample of 0.75.
void tst_NdiFrames::audioPeakReadsOnlyWhatTheStrideHolds_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<float>("peak");

    const int fltp = NDIlib_FourCC_audio_type_FLTP;
    QTest::newRow("packed channels") << 480 << 2 << 0 << 480 * 8 << fltp << 0.75f;
    // The last channel ends with its last sample.
    QTest::newRow("padded channels") << 480 << 2 << 2000 << 2000 + 480 * 4 << fltp << 0.75f;
    // 1922 is no multiple of four, so the second channel's floats sit at unaligned addresses, and
    // yet they must be read correctly.
    QTest::newRow("stride off the float grid") << 480 << 2 << 1922 << 1922 + 480 * 4 << fltp << 0.75f;
    QTest::newRow("stride below the samples") << 480 << 2 << 400 << 800 << fltp << 0.0f;
    QTest::newRow("negative stride") << 480 << 2 << -1920 << 16 << fltp << 0.0f;
    QTest::newRow("samples times four beyond int") << 600000000 << 1 << 0 << 16 << fltp << 0.0f;
    QTest::newRow("no channels") << 480 << 0 << 0 << 16 << fltp << 0.0f;
    QTest::newRow("not planar float") << 480 << 2 << 0 << 16 << int(NDI_LIB_FOURCC('P', 'C', 'M', ' ')) << 0.0f;
}

void tst_NdiFrames::audioPeakReadsOnlyWhatTheStrideHolds()
{
    QFETCH(int, samples);
    QFETCH(int, channels);
    QFETCH(int, stride);
    QFETCH(int, bytes);
    QFETCH(int, fourcc);
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    // The loudest sample is the last one of the last channel, where a
    // wrong stride reads something else; an infinite one is no level.
    const auto put = [&](qint64 at, float value) {
        if (at >= 0 && at + 4 <= bytes)
            std::memcpy(buffer.data() + at, &value, 4);
    };
    // Worked out in 64 bits, since the row with 600000000 samples would overflow an int.
    const qint64 step = stride ? stride : qint64(samples) * 4;
    // The loudest sample is negative, so the peak must go by magnitude. For packed channels it
    // lands at 1920 + 1916 = 3836, the buffer's last four bytes. In the refused rows that place
    // falls outside the buffer, such as -1920 + 1916 = -4 for the negative stride, and `put` skips
    // it.
    put(0, -0.25f);
    put(4, std::numeric_limits<float>::infinity());
    put(step * (channels - 1) + qint64(samples - 1) * 4, -0.75f);

    NDIlib_audio_frame_v3_t frame;
    frame.no_samples = samples;
    frame.no_channels = channels;
    frame.channel_stride_in_bytes = stride;
    frame.FourCC = NDIlib_FourCC_audio_type_e(fourcc);
    frame.p_data = buffer.data();
    QTEST(ndi::audioPeak(frame), "peak");

    // The runtime refuses the same frames it cannot read.
    Loop loop("Frames audio");
    NDIlib_send_send_audio_v3(loop.sender, &frame);
    NDIlib_audio_frame_v3_t got;
    const bool passed = NDIlib_recv_capture_v3(loop.receiver, nullptr, &got, nullptr, 0) == NDIlib_frame_type_audio;
    QFETCH(float, peak);
    // No sound at all must arrive for a frame whose expected peak is 0, so the runtime and
    // audioPeak() have to agree on what is valid.
    QCOMPARE(passed, peak > 0.0f);
    if (passed) {
        QCOMPARE(got.channel_stride_in_bytes, int(step));
        QCOMPARE(ndi::audioPeak(got), peak);
        NDIlib_recv_free_audio_v3(loop.receiver, &got);
    }
}

void tst_NdiFrames::shownPlanesFollowTheFourCC_data()
{
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<int>("stride");
    QTest::addColumn<QList<int>>("bytesPerLine");
    QTest::addColumn<QList<int>>("offsets"); // of each plane from the first

    // 64 × 36 pictures.
    QTest::newRow("uyvy") << int(NDIlib_FourCC_video_type_UYVY) << 0 << QList<int>{128} << QList<int>{0};
    // The alpha plane that follows the picture in memory is not mapped as a plane of its own.
    QTest::newRow("uyva: the uyvy plane") << int(NDIlib_FourCC_video_type_UYVA) << 0 << QList<int>{128}
                                          << QList<int>{0};
    QTest::newRow("bgra padded") << int(NDIlib_FourCC_video_type_BGRA) << 384 << QList<int>{384} << QList<int>{0};
    QTest::newRow("nv12") << int(NDIlib_FourCC_video_type_NV12) << 0 << QList<int>{64, 64}
                          << QList<int>{0, 64 * 36};
    // The interleaved chroma has half the lines but the same stride as luma, and starts after the
    // padded luma at 96 * 36 = 3456.
    QTest::newRow("nv12 padded") << int(NDIlib_FourCC_video_type_NV12) << 96 << QList<int>{96, 96}
                                 << QList<int>{0, 96 * 36};
    QTest::newRow("i420") << int(NDIlib_FourCC_video_type_I420) << 0 << QList<int>{64, 32, 32}
                          << QList<int>{0, 64 * 36, 64 * 36 + 32 * 18};
    // The geometry is that of I420: each chroma plane has half the luma stride. The two formats
    // differ in which chroma plane comes first, and offsets cannot show that.
    QTest::newRow("yv12 padded") << int(NDIlib_FourCC_video_type_YV12) << 80 << QList<int>{80, 40, 40}
                                 << QList<int>{0, 80 * 36, 80 * 36 + 40 * 18};
}

void tst_NdiFrames::shownPlanesFollowTheFourCC()
{
    QFETCH(int, fourcc);
    QFETCH(int, stride);
    QFETCH(QList<int>, bytesPerLine);
    QFETCH(QList<int>, offsets);
    // The last plane's offset plus its size, where a chroma plane has 18 lines and a sole plane
    // 36. For packed I420 that is 2880 + 32 * 18 = 3456 bytes. UYVA needs 2304 more for the alpha
    // that is sent but not shown.
    const qint64 bytes = qint64(offsets.last()) + qint64(bytesPerLine.last()) * (offsets.size() > 1 ? 18 : 36)
                         + (fourcc == NDIlib_FourCC_video_type_UYVA ? 64 * 36 : 0);
    std::vector<uint8_t> picture(static_cast<size_t>(bytes));
    // As 7 and 256 share no factor, the values repeat only after 256 bytes, so a plane pointer
    // that is off by less than that meets a different byte.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 7);

    Loop loop("Frames planes");
    const NDIlib_video_frame_v2_t got = loop.roundTrip(videoFrame(fourcc, 64, 36, stride, picture.data()));
    QVERIFY(got.p_data);
    QVERIFY(ndi::canWrap(got));
    // The wrapped frame takes over `got`, so nothing here frees it. Being declared after `loop`,
    // it is destroyed first and gives its memory back while the sender and receiver still exist.
    QVideoFrame frame = ndi::wrapVideoFrame(loop.handle, got);
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    QCOMPARE(frame.planeCount(), int(bytesPerLine.size()));
    for (int i = 0; i < frame.planeCount(); ++i) {
        QCOMPARE(frame.bytesPerLine(i), bytesPerLine.at(i));
        QCOMPARE(frame.bits(i) - frame.bits(0), qptrdiff(offsets.at(i)));
        QCOMPARE(frame.bits(i)[0], picture[size_t(offsets.at(i))]);
        const int rows = i == 0 || offsets.size() == 1 ? 36 : 18;
        // The mapped size counts full strides, the last line's padding included: 96 * 18 = 1728
        // for the chroma of padded NV12.
        QCOMPARE(frame.mappedBytes(i), bytesPerLine.at(i) * rows);
    }
    frame.unmap();
}

void tst_NdiFrames::hugeFramesAreShownOnlyWhenQtCanMapThem_data()
{
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("shown");

    // Qt's mapping counts a plane's bytes in an int.
    QTest::newRow("uyvy 24000²: 1.15 GB") << int(NDIlib_FourCC_video_type_UYVY) << 24000 << true;
    // 23170 is the largest side that fits: 23170 * 23170 * 4 = 2147395600, just under 2147483647,
    // while 23171 would go over.
    QTest::newRow("bgrx 23170²: just below 2 GiB") << int(NDIlib_FourCC_video_type_BGRX) << 23170 << true;
    QTest::newRow("bgrx 24000²: 2.3 GB") << int(NDIlib_FourCC_video_type_BGRX) << 24000 << false;
    // The planes have 1.6 and 0.8 GB, together more than an int holds, so the limit has to be
    // applied to each plane and not to their sum.
    QTest::newRow("nv12 40000²: each plane below 2 GiB") << int(NDIlib_FourCC_video_type_NV12) << 40000 << true;
}

void tst_NdiFrames::hugeFramesAreShownOnlyWhenQtCanMapThem()
{
    QFETCH(int, fourcc);
    QFETCH(int, side);
    // canWrap() refuses a null pointer, so the frame needs some address; one byte will do, as only
    // the header counts.
    uint8_t never = 0; // nothing here reads the picture
    QTEST(ndi::canWrap(videoFrame(fourcc, side, side, 0, &never)), "shown");
}

void tst_NdiFrames::frameRateIsTheSourceRate_data()
{
    QTest::addColumn<double>("rate");      // of the video frames, 0 for none
    QTest::addColumn<double>("soundMs");   // period of the sound blocks, 0 for none
    QTest::addColumn<double>("firstMs");   // first frame, after the start
    QTest::addColumn<double>("stopAfter"); // seconds of frames, then none
    QTest::newRow("30 i/s") << 30.0 << 0.0 << 5.0 << 0.0;
    // Blocks of 1024 samples at 48 kHz: the loop also looks at the clock
    // between frames.
    QTest::newRow("30 i/s with sound") << 30.0 << 1024 / 48.0 << 5.0 << 0.0;
    QTest::newRow("29.97 i/s with sound") << 30000 / 1001.0 << 1024 / 48.0 << 5.0 << 0.0;
    // Only ten frames fall into the first second, from 640 to 1000 ms, yet the reading must be 25.
    // Dividing a frame count by the window's length would not give that.
    QTest::newRow("25 i/s, first frame late") << 25.0 << 20.0 << 640.0 << 0.0;
    QTest::newRow("60 i/s, then nothing") << 60.0 << 0.0 << 5.0 << 3.0;
    QTest::newRow("no frames") << 0.0 << 20.0 << 0.0 << 0.0;
}

// The receive loop as the meter sees it: a look at the clock after each
// frame, each sound block, and each empty capture of 100 ms.
void tst_NdiFrames::frameRateIsTheSourceRate()
{
    QFETCH(double, rate);
    QFETCH(double, soundMs);
    QFETCH(double, firstMs);
    QFETCH(double, stopAfter);
    using Clock = ndi::FrameRateMeter::Clock;
    const Clock::time_point start{};
    const auto at = [&](double ms) { return start + std::chrono::microseconds(std::llround(ms * 1000)); };
    std::vector<std::pair<double, bool>> events; // ms, video
    const double endMs = 6500;
    if (rate > 0)
        for (double t = firstMs; t < endMs && (stopAfter == 0 || t < firstMs + stopAfter * 1000); t += 1000 / rate)
            events.push_back({t, true});
    if (soundMs > 0)
        for (double t = 3; t < endMs; t += soundMs)
            events.push_back({t, false});
    std::sort(events.begin(), events.end());

    ndi::FrameRateMeter meter(start);
    std::vector<std::pair<double, double>> windows; // end in ms, fps
    double last = 0;
    size_t next = 0;
    while (last < endMs) {
        const double t = next < events.size() && events[next].first <= last + 100 ? events[next].first : last + 100;
        if (next < events.size() && events[next].first == t && events[next++].second)
            meter.frame(at(t));
        if (const std::optional<double> fps = meter.poll(at(t)))
            windows.push_back({t, *fps});
        last = t;
    }
    QVERIFY(windows.size() >= 5);
    // The first figure within half a second of the first frame.
    if (rate > 0)
        QVERIFY2(windows.front().first <= firstMs + 500 && windows.front().second > 0,
                 qPrintable(QStringLiteral("%1 at %2 ms").arg(windows.front().second).arg(windows.front().first)));
    for (const auto& [end, fps] : windows) {
        const bool frames = rate > 0 && (stopAfter == 0 || end - 1000 < firstMs + stopAfter * 1000 - 2000 / rate);
        const bool none = rate == 0 || (stopAfter > 0 && end - 1000 > firstMs + stopAfter * 1000);
        if (frames)
            QVERIFY2(std::abs(fps - rate) < 0.01, qPrintable(QStringLiteral("%1 at %2 ms").arg(fps).arg(end)));
        else if (none)
            QVERIFY2(fps == 0, qPrintable(QStringLiteral("%1 at %2 ms").arg(fps).arg(end)));
    }
}

// The overload line of the log: only the kinds that dropped since the
// last line, nothing at all when none did.
void tst_NdiFrames::dropLineSaysWhatWasDroppedByKind()
{
    const ndi::DropTotals before{10, 20, 30};
    QCOMPARE(ndi::dropLine(before, before), QString());
    QCOMPARE(ndi::dropLine(before, {10, 25, 31}),
             QStringLiteral("surcharge : images abandonnées pour garder les plus récentes "
                            "(affichage 5, mises à jour du niveau 1)"));
}

// Frames are only mapped in memory and never put on a screen, so a core application without a
// window system is enough.
QTEST_GUILESS_MAIN(tst_NdiFrames)
#include "tst_ndiframes.moc"
