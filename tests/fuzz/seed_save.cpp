// Seeds of save games: the smallest file, and one that holds every record, every value tag,
// a suspended frame and a spawned actor, written field by field in file order.

#include "fuzz/seed_corpus.h"
#include "support/save_file_writer.h"

namespace quorvel::fuzz {

void add_save_seeds(Corpus& corpus) {
    using support::SaveFileWriter;
    // The smallest file: a header with an empty map name and six empty lists.
    corpus.add("save_runtime", "smallest", SaveFileWriter{}.header("").empty_lists(6).bytes());

    // Each call appends one field in the order the reader expects, so adding or dropping a call
    // shifts every later field.
    SaveFileWriter full;
    full.header("Maps/Castle.unr", 0x6d2b79f5, true).count(2);
    full.u32(3).object("castle", 7).object("engine", 12).count(3);
    // count(2) precedes two named entries: a with tag 12 and three floats, b with tag 11 and three
    // ints.
    full.object("engine", 40).u8(12).count(2).string("a").u8(10).f32(1).f32(2).f32(3)
        .string("b").u8(11).i32(1).i32(-2).i32(3);
    // count(9) matches the nine tag bytes that follow, 0 to 7 and 9, each followed by the value
    // its kind takes; tags 0 and 9 carry none here.
    full.object("engine", 41).u8(13).count(9).u8(0).u8(1).u8(9).u8(2).i32(-5).u8(3).f32(0.5f)
        .u8(4).u8(1).u8(5).string("tower").u8(6).string("Begin").u8(7).i32(17).u8(9);
    full.object("engine", 42).u8(8).boolean(true).object("<runtime>", 9);
    full.boolean(true).string("Patrol").u64(3);
    full.boolean(true).object("castle", 2).u32(88).count(2).i32(-1).u8(14).string("X.Y")
        .i32(2).u8(8).boolean(false).u8(2).f32(1.5f);
    full.boolean(true).f32(0.5f).f32(0.25f).boolean(true);
    full.boolean(false).count(2).boolean(false).string("Touch").boolean(true).string("Patrol")
        .string("Bump");
    full.u32(9).object("<runtime>", 9).object("engine", 12).count(0).boolean(false).u64(0)
        .boolean(true).object("castle", 2).u32(0).count(0).u8(8).u32(3)
        .boolean(false).boolean(false).count(0);
    full.count(1).object("castle", 30).object("engine", 5).count(1).object("engine", 44).u8(5)
        .string("x");
    full.count(1).u32(3).string("Walk").f32(1).f32(0.1f).boolean(true).boolean(false).boolean(true);
    full.count(1).u32(3).u32(2).u32(9);
    full.count(1).u32(3).count(2).u32(3).u32(9);
    corpus.add("save_runtime", "full", full.bytes());
}

}  // namespace quorvel::fuzz
