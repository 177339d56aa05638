#include "speech/whisper/WhisperQuantizer.h"

#include "core/SafeFiles.h"
#include "speech/Recognizer.h"
#include "speech/download/ModelFiles.h"
#include "speech/whisper/WhisperModelFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <ggml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillet::whisper {
namespace {

// Output is gathered up to this size before it is written: the vocabulary alone is tens of
// thousands of tiny entries.
constexpr qsizetype kWriteBuffer = 4 << 20;
// A large matrix is converted a slice of rows at a time, so memory stays small (the token
// embedding of small.en is 80 MB as f16, twice that as f32) and progress keeps moving.
constexpr std::int64_t kSliceElements = 1 << 20;

QString megabytes(std::int64_t bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::map<std::string, TensorSpec> byName(const Hyperparameters& hyperparameters) {
    std::map<std::string, TensorSpec> out;
    for (TensorSpec& spec : tensorLayout(hyperparameters))
        out.emplace(spec.name, std::move(spec));
    return out;
}

// The source model, read front to back. The file was checked as a whole just before, so a
// failure here means it changed meanwhile or the disk failed; either way it is reported.
class Source {
public:
    explicit Source(const QString& path)
        : m_path(path)
        , m_file(path) {
        if (const SafeFiles::Result opened = SafeFiles::openRegularFile(m_file); !opened.ok())
            throw SpeechError(
                QStringLiteral("cannot read the model file %1: %2").arg(path, opened.error));
        m_size = m_file.size();
    }
    void read(void* into, std::int64_t bytes) {
        if (bytes < 0 || m_file.read(static_cast<char*>(into), bytes) != bytes)
            throw SpeechError(QStringLiteral("cannot read the model file %1: %2")
                                  .arg(m_path, m_file.atEnd() ? QStringLiteral("it is truncated")
                                                              : m_file.errorString()));
    }
    template <typename T> T value() {
        T out{};
        read(&out, sizeof(T));
        return out;
    }
    QByteArray bytes(std::int64_t count) {
        QByteArray out(qsizetype(count), Qt::Uninitialized);
        read(out.data(), count);
        return out;
    }
    bool atEnd() const { return m_file.pos() >= m_size; }
    double fraction() const { return m_size > 0 ? double(m_file.pos()) / double(m_size) : 1.0; }

private:
    QString m_path; // the file opened by its descriptor has no name of its own
    QFile m_file;
    std::int64_t m_size = 0;
};

// The hidden part file the new model is written to. Unless committed, it is removed when this
// goes, whatever went wrong.
class PartFile {
public:
    explicit PartFile(const QString& target)
        : m_target(target) {
        // A name of its own: never another writer's part file, never cut short by opening it.
        m_fd = ModelFiles::createPart(QFileInfo(target).absolutePath(),
                                      QFileInfo(target).fileName(), m_part);
        if (m_fd < 0)
            fail(systemError());
    }
    ~PartFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(QFile::encodeName(m_part).constData());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    QString path() const { return m_part; }

    void append(const void* data, std::int64_t bytes) {
        m_buffer.append(static_cast<const char*>(data), qsizetype(bytes));
        if (m_buffer.size() >= kWriteBuffer)
            flush();
    }
    template <typename T> void append(const T& value) { append(&value, sizeof(T)); }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    // Everything written and on the disk; the file is closed.
    void finish() {
        flush();
        if (::fsync(m_fd) != 0)
            fail(systemError());
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            fail(systemError());
    }

    // The part file becomes the target, durably.
    void commit() {
        if (::rename(QFile::encodeName(m_part).constData(),
                     QFile::encodeName(m_target).constData()) != 0)
            fail(systemError());
        m_committed = true;
        const QString folder = QFileInfo(m_target).absolutePath();
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail(systemError());
        const bool synced = ::fsync(fd) == 0;
        const QString error = synced ? QString() : systemError();
        ::close(fd);
        if (!synced)
            fail(error);
    }

private:
    void flush() {
        if (m_buffer.isEmpty())
            return;
        if (const SafeFiles::Result written = SafeFiles::writeAll(m_fd, m_buffer); !written.ok())
            fail(written.error);
        m_buffer.clear();
    }
    [[noreturn]] void fail(const QString& reason) const {
        throw SpeechError(
            QStringLiteral("cannot write the 8-bit model %1: %2").arg(m_target, reason));
    }

    QString m_target;
    QString m_part;
    int m_fd = -1;
    bool m_committed = false;
    QByteArray m_buffer;
};

// Converts one f16 matrix of `rows` rows of `perRow` elements to q8_0, slice by slice.
void quantizeMatrix(Source& in, PartFile& out, std::int64_t rows, std::int64_t perRow,
                    const QuantizeHooks& hooks) {
    const std::int64_t sliceRows = std::max<std::int64_t>(1, kSliceElements / perRow);
    const std::size_t rowBytes = ggml_row_size(GGML_TYPE_Q8_0, perRow);
    std::vector<ggml_fp16_t> halves;
    std::vector<float> floats;
    std::vector<char> quantized;
    for (std::int64_t row = 0; row < rows; row += sliceRows) {
        const std::int64_t count = std::min(sliceRows, rows - row);
        const std::size_t elements = std::size_t(count * perRow);
        halves.resize(elements);
        floats.resize(elements);
        quantized.resize(std::size_t(count) * rowBytes);
        in.read(halves.data(), std::int64_t(elements * sizeof(ggml_fp16_t)));
        ggml_fp16_to_fp32_row(halves.data(), floats.data(), std::int64_t(elements));
        const std::size_t bytes = ggml_quantize_chunk(GGML_TYPE_Q8_0, floats.data(),
                                                      quantized.data(), 0, count, perRow, nullptr);
        if (bytes != quantized.size())
            throw SpeechError(QStringLiteral("quantizing the model went wrong: %1 bytes instead "
                                             "of %2")
                                  .arg(bytes)
                                  .arg(quantized.size()));
        out.append(quantized.data(), std::int64_t(bytes));
        if (hooks.progress)
            hooks.progress(in.fraction());
    }
}

void copy(Source& in, PartFile& out, std::int64_t bytes) {
    while (bytes > 0) {
        const std::int64_t slice = std::min<std::int64_t>(bytes, kWriteBuffer);
        out.append(in.bytes(slice));
        bytes -= slice;
    }
}

} // namespace

void quantizeToQ8(const QString& source, const QString& target, const QuantizeHooks& hooks) {
    // whisper.cpp trusts every size in the file; nothing is read here that was not checked.
    const Hyperparameters from = checkModelFile(source);
    if (from.fileType % GGML_QNT_VERSION_FACTOR != GGML_FTYPE_MOSTLY_F16)
        throw SpeechError(
            QStringLiteral("only a 16-bit model can be made 8-bit, not one of file type %1")
                .arg(from.fileType));
    Hyperparameters to = from;
    to.fileType = GGML_FTYPE_MOSTLY_Q8_0;
    const std::map<std::string, TensorSpec> have = byName(from);
    const std::map<std::string, TensorSpec> want = byName(to);

    // Refused before the first byte when the disk cannot hold it: the sizes are known exactly.
    std::int64_t needed = QFileInfo(source).size();
    for (const auto& [name, spec] : have)
        needed += want.at(name).bytes - spec.bytes;
    const QStorageInfo storage(QFileInfo(target).absolutePath());
    if (const std::int64_t free = storage.bytesAvailable(); free >= 0 && needed > free)
        throw SpeechError(QStringLiteral("the 8-bit model needs %1 but only %2 are free on %3")
                              .arg(megabytes(needed), megabytes(free), storage.rootPath()));

    Source in(source);
    PartFile out(target);

    // Magic and hyperparameters; the file type says which quantization format it carries.
    out.append(in.value<std::uint32_t>());
    for (int field = 0; field < 10; ++field)
        out.append(in.value<std::int32_t>());
    in.value<std::int32_t>();
    out.append(std::int32_t(GGML_QNT_VERSION * GGML_QNT_VERSION_FACTOR + GGML_FTYPE_MOSTLY_Q8_0));

    // The mel filter bank and the vocabulary, as they are.
    const auto melBands = in.value<std::int32_t>();
    const auto bins = in.value<std::int32_t>();
    out.append(melBands);
    out.append(bins);
    copy(in, out, std::int64_t(melBands) * bins * std::int64_t(sizeof(float)));
    const auto tokens = in.value<std::int32_t>();
    out.append(tokens);
    for (std::int32_t i = 0; i < tokens; ++i) {
        const auto bytes = in.value<std::uint32_t>();
        out.append(bytes);
        copy(in, out, bytes);
    }

    while (!in.atEnd()) {
        if (hooks.cancelled && hooks.cancelled())
            throw SpeechError(QStringLiteral("making the 8-bit model was cancelled"));
        const auto dimensions = in.value<std::int32_t>();
        const auto nameBytes = in.value<std::int32_t>();
        const auto type = in.value<std::int32_t>();
        std::array<std::int32_t, 3> sizes{1, 1, 1};
        for (int d = 0; d < dimensions && d < 3; ++d)
            sizes[std::size_t(d)] = in.value<std::int32_t>();
        const QByteArray name = in.bytes(nameBytes);
        const auto before = have.find(name.toStdString());
        const auto after = want.find(name.toStdString());
        if (before == have.end() || after == want.end() || type != before->second.type)
            throw SpeechError(QStringLiteral("the model file changed while it was quantized"));

        const int newType = after->second.type;
        out.append(dimensions);
        out.append(nameBytes);
        out.append(std::int32_t(newType));
        for (int d = 0; d < dimensions; ++d)
            out.append(sizes[std::size_t(d)]);
        out.append(name);
        if (newType == type) {
            copy(in, out, before->second.bytes);
        } else {
            std::int64_t elements = 1;
            for (std::int32_t size : sizes)
                elements *= size;
            quantizeMatrix(in, out, elements / sizes[0], sizes[0], hooks);
        }
        if (hooks.progress)
            hooks.progress(in.fraction());
    }
    out.finish();
    // The loader trusts what it reads, so the new file passes the same check as a download.
    try {
        checkModelFile(out.path());
    } catch (const SpeechError& error) {
        throw SpeechError(QStringLiteral("the 8-bit model came out damaged: ") +
                          error.description());
    }
    out.commit();
}

} // namespace quillet::whisper
