// The SGX extension of a PCK certificate: a SEQUENCE of (OID, value) pairs under
// 1.2.840.113741.1.13.1; the TCB entry is itself such a SEQUENCE.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstring>
#include <string>

#include "openssl_handles.hpp"
#include "sgx_internal.hpp"
#include "zentora_attest/sgx.hpp"

namespace zentora_attest {
namespace {

using detail::UniqueX509;

// This text serves twice: as the OID looked up in the certificate, and as the prefix that the OIDs
// inside the extension must carry.
constexpr const char* kSgxExtensionOid = "1.2.840.113741.1.13.1";

// Frees the stack together with its elements, so a value taken from a sequence is valid only while
// its UniqueSequence lives.
struct SequenceFree {
  void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
using UniqueSequence = std::unique_ptr<STACK_OF(ASN1_TYPE), SequenceFree>;
struct ObjectFree {
  void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};

// Parses exactly `size` bytes as one SEQUENCE. d2i moves `p` past what it read, so bytes left over
// after the sequence turn the result into null, just like a parse failure.
UniqueSequence read_sequence(const unsigned char* der, long size) {
  const unsigned char* p = der;
  UniqueSequence seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, size));
  if (seq && p != der + size) seq.reset();
  return seq;
}

// The last argument 1 asks for dotted numbers, never a registered name. OBJ_obj2txt returns the
// full length even when it had to truncate, so an OID too long for the buffer gives an empty
// string, which walk_pairs then skips.
std::string oid_text(const ASN1_OBJECT* obj) {
  char buf[128];
  const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Walks (OID, value) pairs and calls `visit(oid suffix after prefix + ".", value)`.
template <typename Visit>
bool walk_pairs(const STACK_OF(ASN1_TYPE) * seq, const std::string& prefix, Visit&& visit) {
  for (int i = 0; i < sk_ASN1_TYPE_num(seq); ++i) {
    const ASN1_TYPE* item = sk_ASN1_TYPE_value(seq, i);
    if (item->type != V_ASN1_SEQUENCE) return false;
    // For a SEQUENCE, ASN1_TYPE holds the complete encoding with tag and length, so it can go
    // through read_sequence again.
    UniqueSequence pair = read_sequence(item->value.sequence->data, item->value.sequence->length);
    if (!pair || sk_ASN1_TYPE_num(pair.get()) != 2) return false;
    const ASN1_TYPE* oid = sk_ASN1_TYPE_value(pair.get(), 0);
    if (oid->type != V_ASN1_OBJECT) return false;
    const std::string text = oid_text(oid->value.object);
    // The added dot keeps a sibling such as 1.2.840.113741.1.13.10 from matching. With the top
    // prefix, 1.2.840.113741.1.13.1.2 reaches `visit` as "2"; OIDs outside the prefix are passed
    // over without error.
    if (!text.starts_with(prefix + ".")) continue;
    if (!visit(text.substr(prefix.size() + 1), sk_ASN1_TYPE_value(pair.get(), 1))) return false;
  }
  return true;
}

// Accepts values from 0 to `max` inclusive; `out` is written only on success.
bool small_integer(const ASN1_TYPE* v, long max, long& out) {
  const ASN1_INTEGER* i = nullptr;
  if (v->type == V_ASN1_INTEGER) i = v->value.integer;
  else if (v->type == V_ASN1_ENUMERATED) i = v->value.enumerated;
  else return false;
  std::int64_t value = 0;
  if (ASN1_INTEGER_get_int64(&value, i) != 1 || value < 0 || value > max) return false;
  out = static_cast<long>(value);
  return true;
}

// The length must be exactly N, so a shorter or longer string is refused before anything is
// copied.
template <std::size_t N>
bool octets(const ASN1_TYPE* v, std::array<std::uint8_t, N>& out) {
  if (v->type != V_ASN1_OCTET_STRING || v->value.octet_string->length != static_cast<int>(N)) return false;
  std::memcpy(out.data(), v->value.octet_string->data, N);
  return true;
}

}  // namespace

// The parsed certificate is freed on return; the result holds copies of the values, not pointers
// into it.
quorvel::Result<PckSgxExtension> read_pck_sgx_extension(std::span<const std::uint8_t> certificate_der) {
  const unsigned char* p = certificate_der.data();
  UniqueX509 cert(d2i_X509(nullptr, &p, static_cast<long>(certificate_der.size())));
  ERR_clear_error();
  if (!cert) return quorvel::make_error("PCK certificate is not DER");
  return detail::read_pck_sgx_extension(cert.get());
}

quorvel::Result<PckSgxExtension> detail::read_pck_sgx_extension(X509* cert) {
  std::unique_ptr<ASN1_OBJECT, ObjectFree> oid(OBJ_txt2obj(kSgxExtensionOid, 1));
  const int index = X509_get_ext_by_OBJ(cert, oid.get(), -1);
  if (index < 0) return quorvel::make_error("PCK certificate has no SGX extension");
  // The extension's value is an octet string whose content is the DER of the outer SEQUENCE;
  // `data` stays owned by the certificate.
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert, index));
  UniqueSequence top = read_sequence(data->data, data->length);
  if (!top) return quorvel::make_error("malformed SGX extension");

  PckSgxExtension ext;
  bool have_tcb = false, have_pce_id = false, have_fmspc = false;
  // Slots 0 to 15 stand for the components numbered 1 to 16, slot 16 for entry 17 and slot 17 for
  // entry 18.
  std::array<bool, 18> tcb_seen{};
  const bool ok = walk_pairs(top.get(), kSgxExtensionOid, [&](const std::string& id, const ASN1_TYPE* value) {
    if (id == "2") {
      if (value->type != V_ASN1_SEQUENCE) return false;
      UniqueSequence tcb = read_sequence(value->value.sequence->data, value->value.sequence->length);
      if (!tcb) return false;
      // The inner walk uses the longer prefix, so an OID ending in .1.2.7 arrives here as "7". A
      // failure inside makes this visitor return false too, which ends the outer walk.
      have_tcb = walk_pairs(tcb.get(), std::string(kSgxExtensionOid) + ".2", [&](const std::string& sub, const ASN1_TYPE* v) {
        long n = 0;
        if (sub == "18") {
          tcb_seen[17] = true;
          return octets(v, ext.cpu_svn);
        }
        if (sub == "17") {
          tcb_seen[16] = true;
          if (!small_integer(v, 0xFFFF, n)) return false;
          ext.pce_svn = static_cast<std::uint16_t>(n);
          return true;
        }
        const int comp = std::atoi(sub.c_str());
        // Converting back to text rejects suffixes atoi reads only in part: "7.1" gives 7, and "7"
        // differs from "7.1". Such entries, and numbers outside 1 to 16, are ignored rather than
        // treated as errors.
        if (comp < 1 || comp > 16 || std::to_string(comp) != sub) return true;
        if (!small_integer(v, 0xFF, n)) return false;
        tcb_seen[static_cast<std::size_t>(comp - 1)] = true;
        // Entry "5" with value 3 sets cpu_svn_components[4] to 3. The 0xFF limit above makes the
        // narrowing cast lossless.
        ext.cpu_svn_components[static_cast<std::size_t>(comp - 1)] = static_cast<std::uint8_t>(n);
        return true;
      });
      return have_tcb;
    }
    if (id == "3") return have_pce_id = octets(value, ext.pce_id);
    if (id == "4") return have_fmspc = octets(value, ext.fmspc);
    return true;
  });
  // `ok` only says that no entry met was malformed; an absent entry leaves it true, hence the
  // separate flags.
  if (!ok || !have_tcb || !have_pce_id || !have_fmspc) return quorvel::make_error("malformed SGX extension");
  // A TCB sequence can be walked without error and still lack entries, so all 18 must have been
  // seen before the values are returned.
  for (bool seen : tcb_seen) {
    if (!seen) return quorvel::make_error("malformed SGX extension");
  }
  return ext;
}

}  // namespace zentora_attest
