// The shared record-reading rules (src/record_reader) as the envelope client and the HTTP bridge
// use them: by their plain names inside this module's namespace.
#pragma once

#include "record_reader/record_reader.hpp"

namespace quorvel::kiv_client {

using record_reader::describe_json_value;
using record_reader::duplicate_field;
using record_reader::FieldVisitor;
using record_reader::invalid_length;
using record_reader::invalid_type;
using record_reader::invalid_value;
using record_reader::Json;
using record_reader::missing_field;
using record_reader::read_boolean;
using record_reader::read_record;
using record_reader::read_text;
using record_reader::read_text_map;
using record_reader::read_u32;
using record_reader::read_u64;
using record_reader::RecordField;
using record_reader::RecordShape;
using record_reader::TextPairs;

}  // namespace quorvel::kiv_client
