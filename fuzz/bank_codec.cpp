// The bank decoder on arbitrary bytes, and lint on every bank it accepts (what `quillet lint`
// does with a bank file).
#include "bank/BankCodec.h"
#include "bank/BankLint.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    const BankDecodeResult result =
        decodeBank(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // All or nothing: either a bank or the reason there is none.
    if (result.bank.has_value() == !result.error.isEmpty())
        std::abort();
    if (result.bank)
        BankLint::lint(result.bank->answers);
    return 0;
}
