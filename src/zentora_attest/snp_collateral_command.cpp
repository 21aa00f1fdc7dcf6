/*
 * Checks an SNP report against a VCEK certificate, both handed over as text, and answers with a
 * JSON verdict. The VCEK text is decoded here, while the quote text goes to the verifier as it
 * came. A decoding error, a refusal by the verifier or an exception all end in a failure record
 * with the same keys as a success.
 */
#include <exception>

#include "quorvel/codec.hpp"
#include "zentora_attest/zentora_attest_commands.hpp"

namespace quorvel::attestation {
namespace {

// For " ab\n" the first kept index is 1 and the last is 2, giving a length of 2. Text of white
// space alone returns early, since there is no first index to count from.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Standard base64 (padding required and canonical), else base64url without padding once every
// trailing '=' is gone. The error names the second decoder's complaint.
quorvel::Result<zentora_attest::Bytes> decode_vcek_text(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (auto bytes = quorvel::codec::base64_decode(trimmed)) return std::move(*bytes);
  std::string_view unpadded = trimmed;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
  if (auto bytes = quorvel::codec::base64url_decode(unpadded)) return std::move(*bytes);
  // Both decoders have refused the text, so this scan works out the reason. The symbol is printed
  // as its byte value and the offset counts from the trimmed start: "@@@@" gives "Invalid symbol
  // 64, offset 0."
  for (std::size_t i = 0; i < unpadded.size(); ++i) {
    const char c = unpadded[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) {
      return quorvel::make_error("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
                                 std::to_string(i) + ".");
    }
  }
  // A single left-over character holds 6 bits, too few for a byte. With this ruled out, what
  // remains is a last symbol with stray bits: "AB" carries 12 bits for one byte, and the low four
  // are not zero.
  if (unpadded.size() % 4 == 1) return quorvel::make_error("Invalid input length");
  return quorvel::make_error("Invalid last symbol");
}

}  // namespace

Json to_json(const SnpCollateralResult& r) {
  Json out = Json::object();
  out["ok"] = r.ok;
  out["productName"] = r.product_name;
  out["launchMeasurementHex"] = r.launch_measurement_hex;
  out["reportDataHex"] = r.report_data_hex;
  out["chipIdHex"] = r.chip_id_hex;
  out["policyDebug"] = r.policy_debug;
  out["guestSvn"] = r.guest_svn;
  out["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return out;
}

SnpCollateralResult snp_collateral_failure(std::string error) {
  SnpCollateralResult result;
  result.error = std::move(error);
  return result;
}

SnpCollateralResult run_snp_collateral_verification_blocking(std::string_view quote_b64, std::string_view vcek_der_b64,
                                                             bool reject_debug,
                                                             const zentora_attest::SnpVerifyContext& ctx) {
  auto vcek = decode_vcek_text(vcek_der_b64);
  // The prefix tells a bad certificate text apart from the verifier's own errors, which pass
  // through unchanged.
  if (!vcek) return snp_collateral_failure("vcek_der_b64: " + vcek.error_message());
  auto checked = zentora_attest::verify_snp_with_collateral(quote_b64, *vcek, reject_debug, ctx);
  if (!checked) return snp_collateral_failure(checked.error_message());
  // Designated initializers must follow the order in which the struct declares its fields.
  return SnpCollateralResult{
      .ok = true,
      .product_name = std::string(zentora_attest::snp_product_text(checked->product)),
      .launch_measurement_hex = checked->measurement_hex,
      .report_data_hex = checked->report_data_hex,
      .chip_id_hex = checked->chip_id_hex,
      .policy_debug = checked->policy_debug,
      .guest_svn = checked->guest_svn,
      .error = std::nullopt,
  };
}

Json desktop_verify_snp_with_collateral(std::string_view quote_b64, std::string_view vcek_der_b64,
                                        std::optional<bool> reject_debug,
                                        const zentora_attest::SnpVerifyContext& ctx) {
  try {
    // Leaving the flag out means the strict choice: debug reports are refused.
    return to_json(run_snp_collateral_verification_blocking(quote_b64, vcek_der_b64, reject_debug.value_or(true), ctx));
  } catch (const std::exception& e) {
    return to_json(snp_collateral_failure(std::string("verify task join: task failed: ") + e.what()));
  } catch (...) {
    // Something thrown that is not a std::exception carries no text to append.
    return to_json(snp_collateral_failure("verify task join: task failed"));
  }
}

}  // namespace quorvel::attestation
