/*
 * Builds the script class packages of the sample game: the Core and Engine packages of a world
 * kit's class tree, extended with this engine's own classes, and a game package with the player,
 * its HUD and a few actors. EngineScripts adds properties, defaults and assembled method bodies to
 * the Engine package. declare_game does the same for the game's classes, whose defaults import
 * textures, sounds and meshes by package and group. Method bodies come from an assembler that
 * takes tokens in prefix order: a let, native or call comes first, then its operands, and
 * end_parms closes each argument list. class_package_bytes runs the engine declarations, then the
 * game's, then the caller's optional hook, and only then takes the three packages' bytes.
 */
#include "support/sample_game/classes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "support/byte_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/art.h"
#include "support/world_kit.h"

namespace quorvel::support::sample_classes {

namespace {

// Native numbers and conversion bytes the scripts below use.
constexpr std::uint16_t add_int = 146, equal_int = 154, not_equal_int = 155, clamp_int = 251;
constexpr std::uint16_t multiply_float = 171, divide_float = 172, add_float = 174;
constexpr std::uint16_t equal_object = 114, not_bool = 129;
constexpr std::uint16_t multiply_vector_float = 212, vector_by_rotator = 276;
constexpr std::uint16_t loop_anim = 260, play_sound = 264, destroy = 279, set_timer = 280;
constexpr std::uint16_t set_rotation = 299, all_actors = 304, set_physics = 3970;
// A conversion token goes in front of the expression it converts, as conversion(float_to_int) does
// around the product in PlayerTick.
constexpr std::uint8_t byte_to_int = 0x3A, float_to_int = 0x44;
// Physics modes.
constexpr std::uint8_t walking = 1, falling = 2, moving_brush = 9;
// Draw types.
constexpr std::uint8_t draw_none = 0, draw_sprite = 1, draw_mesh = 2, draw_brush = 3;

// The engine's own additions to the world kit's class tree: what its player, movers,
// triggers, lights and particle effects declare and run.
struct EngineScripts {
    // Holds references only, so the EngineClasses must outlive this object. engine aliases the
    // kit's Engine package, and every method below writes into it.
    explicit EngineScripts(EngineClasses& kit) : classes{kit}, engine{kit.engine} {}

    EngineClasses& classes;
    ScriptPackage& engine;

    // The reference of member `name` of class or struct `outer` in the Engine package. It is the
    // operand given to instance_variable and the like below.
    std::int32_t prop(std::string_view outer, std::string_view name) {
        return engine.member(outer, name);
    }
    // A member of one of Core's structures ("Vector", "X").
    std::int32_t core_member(std::string_view structure, std::string_view name,
                             std::string_view class_name) {
        // Imports the member from "Core.Object.<structure>". For example, core_member("Vector",
        // "X", "FloatProperty") names Core.Object.Vector's X as a FloatProperty, so struct_member
        // can read or write one component of a Vector value.
        return engine.imported_member("Core.Object." + std::string{structure}, "Struct", name,
                                      class_name);
    }

    // Runs in this order, so members such as Pawn's JumpZ, added by pawns(), are already declared
    // when player_pawn's scripts look them up with prop().
    void declare() {
        classes.declare_physics();
        actor();
        levels();
        pawns();
        player_pawn();
        mover();
        trigger();
        lights();
        particles();
        engine.class_("SkyZoneInfo", "ZoneInfo");
        // The classes of the engine's resources, which maps and packages import.
        for (const char* resource :
             {"Level", "Model", "Polys", "Palette", "Sound", "Music", "Mesh", "Texture"})
            engine.class_(resource, "Core.Object");
        // Declared after the loop, so their parent Texture already exists in the package.
        engine.class_("FireTexture", "Texture");
        engine.class_("WetTexture", "Texture");
        // PlayerStart and Decoration get only defaults here. Player starts are hidden, and
        // decorations draw a mesh unless a subclass says otherwise.
        engine.class_("PlayerStart", "NavigationPoint").defaults([](PropertyWriter& d) {
            d.bool_value("bHidden", true);
        });
        engine.scope("Decoration").defaults([](PropertyWriter& d) {
            d.byte_value("DrawType", draw_mesh);
        });
    }

    // Actor's defaults replace the kit's, so the kit's values come again first.
    void actor() {
        // The properties are added before the defaults so the defaults can set them, such as
        // TransientSoundVolume and LightSaturation.
        classes.actor()
            .property("TransientSoundVolume", type::float_())
            .property("TransientSoundRadius", type::float_())
            .property("LightType", type::byte_())
            .property("LightEffect", type::byte_())
            .property("LightHue", type::byte_())
            .property("LightSaturation", type::byte_())
            .property("LightRadius", type::byte_())
            .property("bCorona", type::bool_())
            .property("bUnlit", type::bool_())
            .property("Texture", type::object())
            .property("AnimSequence", type::name())
            .property("AnimLast", type::float_())
            .property("AnimMinRate", type::float_())
            .property("bAnimLoop", type::bool_())
            .property("bAnimFinished", type::bool_())
            .property("bAnimNotify", type::bool_())
            .defaults([](PropertyWriter& d) {
                // The first five values repeat the kit's. The rest make every actor a sprite with
                // full light saturation unless a subclass overrides them.
                d.float_value("DrawScale", 1.0f)
                    .float_value("ScaleGlow", 1.0f)
                    .float_value("CollisionRadius", 22.0f)
                    .float_value("CollisionHeight", 22.0f)
                    .bool_value("bMovable", true)
                    .float_value("TransientSoundVolume", 1.0f)
                    .float_value("TransientSoundRadius", 1600.0f)
                    .byte_value("DrawType", draw_sprite)
                    .byte_value("LightSaturation", 255);
            });
    }

    // LevelInfo's Song is what PlayerPawn's Possess copies into the player. TimeDilation defaults
    // to 1.
    void levels() {
        classes.level_info()
            .property("TimeDilation", type::float_())
            .property("Game", type::object())
            .property("Song", type::object())
            .defaults([](PropertyWriter& d) { d.float_value("TimeDilation", 1.0f); });
    }

    // PlayerTick sets Velocity.Z to JumpZ when a jump starts.
    void pawns() {
        classes.pawn().property("JumpZ", type::float_()).property("PainTime", type::float_());
    }

    // The player: its input properties, which the host writes every step, and the events that
    // turn them into walking, strafing, turning, looking and jumping, and into its view.
    void player_pawn() {
        // Axes are floats and buttons are bytes. The host writes them each step, and PlayerInput
        // and PlayerTick read them.
        auto& pawn = engine.scope("PlayerPawn");
        for (const char* axis : {"aBaseX", "aBaseY", "aStrafe", "aMouseX", "aMouseY", "aBroomYaw",
                                 "aBroomPitch", "aForward", "aTurn", "aLookUp"})
            pawn.property(axis, type::float_());
        for (const char* button : {"bAltFire", "bBroomYawLeft", "bBroomYawRight", "bBroomPitchUp",
                                   "bBroomPitchDown", "bBroomBoost", "bBroomBrake", "bBroomAction"})
            pawn.property(button, type::byte_());
        // The host's objects the player reaches its storybook through.
        engine.class_("Player", "Core.Object").property("Console", type::object());
        // Player.Console and Console.MenuBook form the chain ShowStory follows to reach the
        // storybook.
        engine.class_("Console", "Core.Object").property("MenuBook", type::object());
        // Possess sets Song, SongSection and Transition. DrawType none keeps the player's own body
        // from being drawn.
        pawn.property("bPressedJump", type::bool_())
            .property("Player", type::object())
            .property("Song", type::object())
            .property("SongSection", type::byte_())
            .property("Transition", type::byte_())
            .property("CarryingActor", type::object())
            .defaults([](PropertyWriter& d) {
                d.bool_value("bCollideActors", true)
                    .bool_value("bCollideWorld", true)
                    .bool_value("bBlockActors", true)
                    .bool_value("bBlockPlayers", true)
                    .byte_value("DrawType", draw_none);
            });

        // References to single rotator and vector components, used with struct_member to read or
        // write one field of ViewRotation, Velocity and the locals below.
        const auto yaw = core_member("Rotator", "Yaw", "IntProperty");
        const auto pitch = core_member("Rotator", "Pitch", "IntProperty");
        const auto x = core_member("Vector", "X", "FloatProperty");
        const auto y = core_member("Vector", "Y", "FloatProperty");
        const auto z = core_member("Vector", "Z", "FloatProperty");
        const auto view_rotation = prop("Pawn", "ViewRotation");

        {
            // aForward = aBaseY / 6000; aTurn = aMouseX; aLookUp = aMouseY.
            auto& input = pawn.method("PlayerInput");
            // DeltaTime is part of the signature, but the body does not read it.
            input.parameter("DeltaTime", type::float_());
            auto code = engine.assembler();
            // The forward axis is scaled and the look axes are copied through unchanged. For
            // example, aBaseY 3000 gives aForward 0.5.
            code.let()
                .instance_variable(prop("PlayerPawn", "aForward"))
                .native(divide_float)
                .instance_variable(prop("PlayerPawn", "aBaseY"))
                .float_const(6000.0f)
                .end_parms();
            code.let()
                .instance_variable(prop("PlayerPawn", "aTurn"))
                .instance_variable(prop("PlayerPawn", "aMouseX"));
            code.let()
                .instance_variable(prop("PlayerPawn", "aLookUp"))
                .instance_variable(prop("PlayerPawn", "aMouseY"));
            input.code(code.finish());
        }
        {
            // Runs each step after PlayerInput has filled aForward, aTurn and aLookUp. It turns
            // the view, then sets the acceleration, then handles a jump.
            auto& tick = pawn.method("PlayerTick");
            const auto dt = tick.parameter("DeltaTime", type::float_());
            const auto facing = tick.local("Facing", type::struct_("Core.Object.Rotator"));
            const auto wish = tick.local("Wish", type::struct_("Core.Object.Vector"));
            auto code = engine.assembler();
            // 32 rotator units a second for each unit of the look axes.
            const auto turned = [&](std::int32_t axis_property) {
                // Emits int(32 * DeltaTime * axis) as a multiply nested inside a multiply. For
                // example, aTurn 100 over DeltaTime 0.5 gives 32 * 0.5 * 100 = 1600 rotator units,
                // truncated toward zero by the conversion.
                code.conversion(float_to_int)
                    .native(multiply_float)
                    .native(multiply_float)
                    .float_const(32.0f)
                    .local_variable(dt)
                    .end_parms()
                    .instance_variable(axis_property)
                    .end_parms();
            };
            // ViewRotation.Yaw += int(32 * DeltaTime * aTurn);
            code.let()
                .struct_member(yaw)
                .instance_variable(view_rotation)
                .native(add_int)
                .struct_member(yaw)
                .instance_variable(view_rotation);
            // The second operand of the add; the end_parms after it closes the add.
            turned(prop("PlayerPawn", "aTurn"));
            code.end_parms();
            // ViewRotation.Pitch = Clamp(ViewRotation.Pitch + int(...aLookUp), -12000, 12000);
            code.let()
                .struct_member(pitch)
                .instance_variable(view_rotation)
                .native(clamp_int)
                .native(add_int)
                .struct_member(pitch)
                .instance_variable(view_rotation);
            turned(prop("PlayerPawn", "aLookUp"));
            // Clamp's three arguments are the sum, -12000 and 12000. For example, a pitch of 11000
            // plus 1600 gives 12600, which is held at 12000.
            code.end_parms().int_const(-12000).int_const(12000).end_parms();
            // The pawn turns with the view's yaw.
            code.let()
                .struct_member(yaw)
                .local_variable(facing)
                .struct_member(yaw)
                .instance_variable(view_rotation);
            // Only Facing's Yaw is copied from the view. The pawn's rotation and DesiredRotation
            // therefore follow where the view turns, but not where it looks up or down.
            code.native(set_rotation).local_variable(facing).end_parms();
            // DesiredRotation gets the same Facing that SetRotation was given.
            code.let().instance_variable(prop("Actor", "DesiredRotation")).local_variable(facing);
            // Acceleration = (vect(aForward, aStrafe / 6000, 0) >> Facing) * AccelRate;
            code.let().struct_member(x).local_variable(wish).instance_variable(
                prop("PlayerPawn", "aForward"));
            // Wish.X already holds aForward, scaled in PlayerInput. Here Wish.Y gets aStrafe
            // scaled the same way, so aStrafe 6000 gives 1.
            code.let()
                .struct_member(y)
                .local_variable(wish)
                .native(divide_float)
                .instance_variable(prop("PlayerPawn", "aStrafe"))
                .float_const(6000.0f)
                .end_parms();
            // Wish is rotated by Facing and then scaled by AccelRate. For example, Wish (1, 0, 0)
            // with yaw 0 gives an acceleration of AccelRate along the facing direction.
            code.let()
                .instance_variable(prop("Actor", "Acceleration"))
                .native(multiply_vector_float)
                .native(vector_by_rotator)
                .local_variable(wish)
                .local_variable(facing)
                .end_parms()
                .instance_variable(prop("Pawn", "AccelRate"))
                .end_parms();
            // A jump pressed while walking: up at JumpZ, and falling.
            code.if_statement(
                [&] { code.bool_variable().instance_variable(prop("PlayerPawn", "bPressedJump")); },
                [&] {
                    // The jump applies only while Physics, converted from byte to int, equals
                    // walking. Velocity.Z becomes JumpZ, the horizontal velocity is left as it is,
                    // and physics switches to falling.
                    code.if_statement(
                        [&] {
                            code.native(equal_int)
                                .conversion(byte_to_int)
                                .instance_variable(prop("Actor", "Physics"))
                                .int_const(walking)
                                .end_parms();
                        },
                        [&] {
                            code.let()
                                .struct_member(z)
                                .instance_variable(prop("Actor", "Velocity"))
                                .instance_variable(prop("Pawn", "JumpZ"));
                            code.native(set_physics).byte_const(falling).end_parms();
                        });
                });
            tick.code(code.finish());
        }
        {
            // The view: the pawn itself, from the eyes, along the view rotation.
            auto& view = pawn.method("PlayerCalcView");
            // The body writes all three parameters; none of them is read.
            const auto actor = view.parameter("ViewActor", type::object(), true);
            const auto location =
                view.parameter("CameraLocation", type::struct_("Core.Object.Vector"), true);
            const auto rotation =
                view.parameter("CameraRotation", type::struct_("Core.Object.Rotator"), true);
            auto code = engine.assembler();
            // ViewActor is the pawn itself. CameraLocation is Location raised by EyeHeight, so a
            // location at Z 100 with EyeHeight 40 gives a camera at Z 140.
            code.let().local_variable(actor).self();
            code.let().local_variable(location).instance_variable(prop("Actor", "Location"));
            code.let()
                .struct_member(z)
                .local_variable(location)
                .native(add_float)
                .struct_member(z)
                .local_variable(location)
                .instance_variable(prop("Pawn", "EyeHeight"))
                .end_parms();
            code.let().local_variable(rotation).instance_variable(view_rotation);
            view.code(code.finish());
        }
        {
            // TriggerEvent: what the menus call when a story the world asked for ends; it
            // sends Trigger to every actor whose Tag is the event, as a trigger would.
            auto& event = pawn.method("TriggerEvent");
            // Same loop as Trigger's Touch, but the tag and both arguments passed on come from the
            // caller.
            const auto name = event.parameter("EventName", type::name());
            const auto other = event.parameter("Other", type::object());
            const auto instigator = event.parameter("EventInstigator", type::object());
            const auto each = event.local("Target", type::object());
            auto code = engine.assembler();
            const auto loop_end = code.label();
            // Loops over every Actor whose Tag matches EventName, holding each in Target. loop_end
            // is placed after iterator_next, so the loop leaves to the pop.
            code.iterator(
                [&] {
                    code.native(all_actors)
                        .object_const(engine.ref("Actor"))
                        .local_variable(each)
                        .local_variable(name)
                        .end_parms();
                },
                loop_end);
            // Calls Trigger(Other, EventInstigator) on each actor found.
            code.context([&] { code.local_variable(each); }, 0,
                         [&] {
                             code.virtual_function("Trigger")
                                 .local_variable(other)
                                 .local_variable(instigator)
                                 .end_parms();
                         });
            code.iterator_next();
            code.place(loop_end).iterator_pop();
            event.code(code.finish());
        }
        {
            // ShowStory(Interlude, EndEvent): asks the host's storybook for an interlude,
            // through Player.Console.MenuBook; the book raises EndEvent when it ends.
            auto& story = pawn.method("ShowStory");
            const auto interlude = story.parameter("Interlude", type::int_());
            const auto end_event = story.parameter("EndEvent", type::name());
            auto code = engine.assembler();
            // Reads `field` from the object the given expression yields. Nesting it twice builds
            // Player.Console.MenuBook: Player is read first, then its Console, then that console's
            // MenuBook.
            const auto field_of = [&](const std::function<void()>& object, std::int32_t field) {
                code.context(object, 4, [&] { code.instance_variable(field); });
            };
            // Calls DoStoryBookInterlude(Interlude, EndEvent) on the MenuBook reached above.
            code.context(
                [&] {
                    field_of(
                        [&] {
                            field_of(
                                [&] { code.instance_variable(prop("PlayerPawn", "Player")); },
                                prop("Player", "Console"));
                        },
                        prop("Console", "MenuBook"));
                },
                0,
                [&] {
                    code.virtual_function("DoStoryBookInterlude")
                        .local_variable(interlude)
                        .local_variable(end_event)
                        .end_parms();
                });
            story.code(code.finish());
        }
        {
            // Possess: the level's song starts.
            auto& possess = pawn.method("Possess");
            auto code = engine.assembler();
            // Copies the level's Song into the player, starts at section 0 and sets Transition to
            // 1.
            code.let()
                .instance_variable(prop("PlayerPawn", "Song"))
                .context([&] { code.instance_variable(prop("Actor", "Level")); }, 4,
                         [&] { code.instance_variable(prop("LevelInfo", "Song")); });
            code.let().instance_variable(prop("PlayerPawn", "SongSection")).byte_const(0);
            code.let().instance_variable(prop("PlayerPawn", "Transition")).byte_const(1);
            possess.code(code.finish());
        }
    }

    // A mover glides between its key positions: opened by a trigger, it stays open for a while
    // and then closes again.
    void mover() {
        // A mover opens to key 1 and closes to key 0. Two keys, a glide type and the timing
        // constants from sample_game are its defaults.
        auto& mover = classes.declare_movers();
        mover.property("NumKeys", type::byte_())
            .property("MoveTime", type::float_())
            .property("StayOpenTime", type::float_())
            .property("OpenSound", type::object())
            .property("CloseSound", type::object())
            .property("bOpen", type::bool_())
            .defaults([](PropertyWriter& d) {
                d.byte_value("DrawType", draw_brush)
                    .byte_value("Physics", moving_brush)
                    .bool_value("bCollideActors", true)
                    .bool_value("bBlockActors", true)
                    .bool_value("bBlockPlayers", true)
                    .bool_value("bNoDelete", true)
                    .byte_value("NumKeys", 2)
                    .byte_value("MoverGlideType", 1)
                    .float_value("MoveTime", sample_game::door_move_time)
                    .float_value("StayOpenTime", sample_game::door_stay_open);
            });
        // A shorthand for members of Mover.
        const auto m = [&](std::string_view name) { return prop("Mover", name); };

        // Starts a move to key NewKeyNum lasting Seconds. The current Location and Rotation become
        // the start pose, PhysAlpha restarts at 0 and PhysRate is 1 / Seconds, so a move of 2
        // seconds advances by 0.5 each second.
        auto& interpolate = mover.method("InterpolateTo");
        {
            const auto key = interpolate.parameter("NewKeyNum", type::byte_());
            const auto seconds = interpolate.parameter("Seconds", type::float_());
            auto code = engine.assembler();
            code.let().instance_variable(m("OldPos")).instance_variable(prop("Actor", "Location"));
            code.let().instance_variable(m("OldRot")).instance_variable(prop("Actor", "Rotation"));
            code.let().instance_variable(m("KeyNum")).local_variable(key);
            code.let().instance_variable(m("PhysAlpha")).float_const(0.0f);
            code.let()
                .instance_variable(m("PhysRate"))
                .native(divide_float)
                .float_const(1.0f)
                .local_variable(seconds)
                .end_parms();
            code.let_bool().bool_variable().instance_variable(m("bInterpolating")).true_();
            interpolate.code(code.finish());
        }
        // Calls InterpolateTo(key, MoveTime) by direct reference to the method declared just
        // above, so every open and close takes MoveTime.
        const auto glide = [&](ScriptAssembler& code, std::uint8_t key) {
            code.final_function(interpolate.ref())
                .byte_const(key)
                .instance_variable(m("MoveTime"))
                .end_parms();
        };
        {
            // Opens only from rest: the first jump skips everything while a move is in progress,
            // and the second skips it while the mover is already open. Otherwise it glides to key
            // 1 and plays OpenSound.
            auto& trigger = mover.method("Trigger");
            trigger.parameter("Other", type::object());
            trigger.parameter("EventInstigator", type::object());
            auto code = engine.assembler();
            const auto done = code.label();
            // jump_if_not jumps when the condition is false, so with !bInterpolating it jumps to
            // done exactly when a move is running.
            code.jump_if_not(done)
                .native(not_bool)
                .bool_variable()
                .instance_variable(m("bInterpolating"))
                .end_parms();
            code.jump_if_not(done)
                .native(not_bool)
                .bool_variable()
                .instance_variable(m("bOpen"))
                .end_parms();
            glide(code, 1);
            code.native(play_sound).instance_variable(m("OpenSound")).end_parms();
            code.place(done);
            trigger.code(code.finish());
        }
        {
            // Called when a move ends. Arriving at any key other than 0 marks the mover open and
            // starts a one-shot timer (false means no repeat) of StayOpenTime. Arriving at key 0
            // changes nothing.
            auto& end = mover.method("InterpolateEnd");
            end.parameter("Other", type::object());
            auto code = engine.assembler();
            code.if_statement(
                [&] {
                    code.native(not_equal_int)
                        .conversion(byte_to_int)
                        .instance_variable(m("KeyNum"))
                        .int_zero()
                        .end_parms();
                },
                [&] {
                    code.let_bool().bool_variable().instance_variable(m("bOpen")).true_();
                    code.native(set_timer)
                        .instance_variable(m("StayOpenTime"))
                        .false_()
                        .end_parms();
                });
            end.code(code.finish());
        }
        {
            // Fires StayOpenTime after the mover has opened. bOpen is cleared before the closing
            // glide starts, so while closing, bInterpolating is what makes Trigger skip its work.
            auto& timer = mover.method("Timer");
            auto code = engine.assembler();
            code.let_bool().bool_variable().instance_variable(m("bOpen")).false_();
            glide(code, 0);
            code.native(play_sound).instance_variable(m("CloseSound")).end_parms();
            timer.code(code.finish());
        }
    }

    // A trigger sends Trigger to every actor whose Tag is its Event when a pawn touches it.
    void trigger() {
        // Hidden, colliding with a 40-unit cylinder, and with no script beyond Touch.
        auto& trigger = engine.class_("Trigger", "Actor").defaults([](PropertyWriter& d) {
            d.bool_value("bHidden", true)
                .bool_value("bCollideActors", true)
                .float_value("CollisionRadius", 40.0f)
                .float_value("CollisionHeight", 40.0f);
        });
        auto& touch = trigger.method("Touch");
        const auto other = touch.parameter("Other", type::object());
        const auto each = touch.local("Target", type::object());
        auto code = engine.assembler();
        const auto done = code.label();
        const auto loop_end = code.label();
        // Leaves unless Other casts to Pawn. A failed cast yields no object, and comparing it
        // against no_object gives true, which the not turns into a jump to done.
        code.jump_if_not(done)
            .native(not_bool)
            .native(equal_object)
            .dynamic_cast_(engine.ref("Pawn"))
            .local_variable(other)
            .no_object()
            .end_parms()
            .end_parms();
        // Every actor whose Tag equals this trigger's Event gets Trigger(self, Pawn(Other)), so
        // the mover above receives the touching pawn as its EventInstigator.
        code.iterator(
            [&] {
                code.native(all_actors)
                    .object_const(engine.ref("Actor"))
                    .local_variable(each)
                    .instance_variable(prop("Actor", "Event"))
                    .end_parms();
            },
            loop_end);
        code.context([&] { code.local_variable(each); }, 0,
                     [&] {
                         code.virtual_function("Trigger")
                             .self()
                             .dynamic_cast_(engine.ref("Pawn"))
                             .local_variable(other)
                             .end_parms();
                     });
        code.iterator_next();
        code.place(loop_end).iterator_pop();
        code.place(done);
        touch.code(code.finish());
    }

    void lights() {
        // Lights are hidden, static and not deletable by default, with a LightType of 1,
        // brightness 64 and radius 64.
        engine.scope("Light").defaults([](PropertyWriter& d) {
            d.bool_value("bHidden", true)
                .bool_value("bStatic", true)
                .bool_value("bNoDelete", true)
                .byte_value("LightType", 1)
                .byte_value("LightBrightness", 64)
                .byte_value("LightSaturation", 255)
                .byte_value("LightRadius", 64);
        });
    }

    // Particle effects: the scene simulates them from these properties.
    void particles() {
        // ParticleFloat and ParticleColor each hold a Base and a Rand. pair_bytes and colors_bytes
        // write their values in that same order.
        auto& fx = engine.class_("ParticleFX", "Actor");
        engine.struct_("ParticleFloat", "ParticleFX")
            .property("Base", type::float_())
            .property("Rand", type::float_());
        engine.struct_("ParticleColor", "ParticleFX")
            .property("Base", type::struct_("Core.Object.Color"))
            .property("Rand", type::struct_("Core.Object.Color"));
        for (const char* count : {"ParticlesAlive", "ParticlesMax", "ParticlesEmitted"})
            fx.property(count, type::int_());
        for (const char* range :
             {"ParticlesPerSec", "Period", "Lifetime", "Speed", "AngularSpreadWidth",
              "AngularSpreadHeight", "SourceWidth", "SourceHeight", "SourceDepth", "SizeWidth",
              "SizeLength", "SizeEndScale", "AlphaStart", "AlphaEnd", "SpinRate", "DripTime"})
            fx.property(range, type::struct_("ParticleFloat"));
        fx.property("ColorStart", type::struct_("ParticleColor"))
            .property("ColorEnd", type::struct_("ParticleColor"));
        for (const char* scalar : {"AlphaDelay", "AlphaGrowPeriod", "ColorDelay", "SizeDelay",
                                   "SizeGrowPeriod", "Damping", "GravityModifier", "Chaos",
                                   "ChaosDelay", "Elasticity", "WindModifier", "ParentBlend"})
            fx.property(scalar, type::float_());
        fx.property("Gravity", type::struct_("Core.Object.Vector"))
            .property("Attraction", type::struct_("Core.Object.Vector"));
        for (const char* flag :
             {"bEmit", "bPrime", "bSystemRelative", "bWindPerParticle", "bVelocityRelative"})
            fx.property(flag, type::bool_());
        fx.property("Distribution", type::byte_())
            .property("RenderPrimitive", type::byte_())
            .property("Textures", type::array(type::object()))
            .property("Pattern", type::object())
            .property("ColorPalette", type::object())
            .defaults([](PropertyWriter& d) { d.byte_value("DrawType", draw_none); });
    }
};

// Two floats as the bytes of a ParticleFloat.
std::vector<std::byte> pair_bytes(float base, float rand) {
    // 8 bytes: base, then rand, each as an f32, matching ParticleFloat's Base and Rand.
    ByteWriter out;
    out.f32(base).f32(rand);
    return out.take();
}

// Two colours as the bytes of a ParticleColor.
std::vector<std::byte> colors_bytes(std::array<std::uint8_t, 4> base,
                                    std::array<std::uint8_t, 4> rand) {
    // 8 bytes: the four base bytes in the order given, then the four rand bytes.
    ByteWriter out;
    for (const auto c : base) out.u8(c);
    for (const auto c : rand) out.u8(c);
    return out.take();
}

// The game package: the player pawn with the HUD's counters, its HUD, the gem, the lantern,
// the embers and the pulsing light.
void declare_game(ScriptPackage& game) {
    // A reference, by path and class name, to an object outside the game package, such as an
    // Engine member.
    const auto imported = [&](std::string_view path, std::string_view class_name) {
        return game.ref(path, class_name);
    };
    // An import of an Engine resource (a texture, sound or mesh) in a package, in a group
    // when one is given.
    std::map<std::string, std::int32_t> outers;
    const auto resource = [&](std::string_view package, std::string_view group,
                              std::string_view name, std::string_view class_name) {
        PackageWriter& writer = game.writer();
        const auto outer_of = [&](const std::string& key, const ImportSpec& spec) {
            const auto found = outers.find(key);
            if (found != outers.end()) return found->second;
            return outers.emplace(key, writer.import_object(spec)).first->second;
        };
        // The package is imported first. A non-empty group is imported inside it, and the resource
        // inside whichever is innermost. With an empty group, the resource sits directly in the
        // package.
        std::int32_t outer = outer_of(std::string{package}, {.class_package = "Core",
                                                             .class_name = "Package",
                                                             .object_name = std::string{package}});
        if (!group.empty())
            outer = outer_of(std::string{package} + "." + std::string{group},
                             {.class_package = "Core",
                              .class_name = "Package",
                              .package = outer,
                              .object_name = std::string{group}});
        return writer.import_object({.class_package = "Engine",
                                     .class_name = std::string{class_name},
                                     .package = outer,
                                     .object_name = std::string{name}});
    };
    // A texture from the art package, under the group and class that sample_art gives for it.
    const auto texture = [&](const sample_art::TextureName& name) {
        return resource(sample_art::texture_package, name.group, name.name, name.class_name);
    };

    // The pawn with the counters the HUD shows, and the HUD.
    auto& wanderer = declare_player_ui_classes(game, "Wanderer", "WandererHud");
    // The HUD class's reference, set below as the Wanderer's HUDType default.
    const std::int32_t hud_class = game.ref("WandererHud");
    wanderer.defaults([&](PropertyWriter& d) {
        // Movement and collision sizes come from sample_game's constants. EyeHeight starts equal
        // to BaseEyeHeight.
        d.float_value("GroundSpeed", sample_game::ground_speed)
            .float_value("AccelRate", sample_game::accel_rate)
            .float_value("JumpZ", sample_game::jump_z)
            .float_value("AirControl", 0.25f)
            .float_value("CollisionRadius", sample_game::collision_radius)
            .float_value("CollisionHeight", sample_game::collision_height)
            .float_value("BaseEyeHeight", sample_game::eye_height)
            .float_value("EyeHeight", sample_game::eye_height)
            .float_value("MaxStepHeight", 25.0f)
            .float_value("DesiredSpeed", 1.0f)
            .float_value("Mass", 100.0f)
            .float_value("FovAngle", 90.0f)
            .float_value("lifePotions", 3.0f)
            .float_value("MaxLifePotions", 3.0f)
            .int_value("Health", 100)
            .int_value("maxPointsPerHouse", 100)
            .object_value("HUDType", hud_class);
    });
    {
        // CollectGem adds 1 to numBeans; the HUD shows that count.
        auto& collect = wanderer.method("CollectGem");
        auto code = game.assembler();
        const auto beans = game.member("Wanderer", "numBeans");
        code.let()
            .instance_variable(beans)
            .native(add_int)
            .instance_variable(beans)
            .int_one()
            .end_parms();
        collect.code(code.finish());
    }

    {
        // The HUD keeps the gem count it shows.
        auto& hud = game.scope("WandererHud");
        // Each Tick copies numBeans from the HUD's Owner, cast to Wanderer, into GemCount.
        const auto shown = hud.field("GemCount", type::int_());
        auto& tick = hud.method("Tick");
        tick.parameter("DeltaTime", type::float_());
        auto code = game.assembler();
        code.let().instance_variable(shown).context(
            [&] {
                code.dynamic_cast_(game.ref("Wanderer"))
                    .instance_variable(imported("Engine.Actor.Owner", "ObjectProperty"));
            },
            4, [&] { code.instance_variable(game.member("Wanderer", "numBeans")); });
        tick.code(code.finish());
    }

    {
        auto& gem = game.class_("Gem", "Engine.Actor");
        const auto sound = gem.field("PickupSound", type::object());
        gem.defaults([&](PropertyWriter& d) {
            d.byte_value("DrawType", draw_sprite)
                .object_value("Texture", texture(sample_art::gem))
                .byte_value("Style", 2)
                .float_value("DrawScale", 0.75f)
                .bool_value("bCollideActors", true)
                .float_value("CollisionRadius", 24.0f)
                .float_value("CollisionHeight", 24.0f)
                .object_value("PickupSound",
                              resource(sample_art::sound_package, {}, sample_art::chime, "Sound"));
        });
        // Only a Wanderer picks the gem up. Any other toucher jumps to done, as in the Trigger's
        // Touch.
        auto& touch = gem.method("Touch");
        const auto other = touch.parameter("Other", type::object());
        auto code = game.assembler();
        const auto done = code.label();
        code.jump_if_not(done)
            .native(not_bool)
            .native(equal_object)
            .dynamic_cast_(game.ref("Wanderer"))
            .local_variable(other)
            .no_object()
            .end_parms()
            .end_parms();
        // CollectGem, then the pickup sound, then Destroy, so the sound starts before the gem is
        // removed.
        code.context([&] { code.dynamic_cast_(game.ref("Wanderer")).local_variable(other); }, 0,
                     [&] { code.virtual_function("CollectGem").end_parms(); });
        code.native(play_sound).instance_variable(sound).end_parms();
        code.native(destroy).end_parms();
        code.place(done);
        touch.code(code.finish());
    }

    {
        // The lantern is a non-static mesh decoration. On PostBeginPlay it loops the sway
        // animation at rate 1.
        auto& lantern = game.class_("Lantern", "Engine.Decoration");
        lantern.defaults([&](PropertyWriter& d) {
            d.object_value("Mesh",
                           resource(sample_art::model_package, {}, sample_art::lantern, "Mesh"))
                .byte_value("DrawType", draw_mesh)
                .bool_value("bStatic", false)
                .float_value("DrawScale", 1.0f);
        });
        auto& begin = lantern.method("PostBeginPlay");
        auto code = game.assembler();
        code.native(loop_anim).name_const(sample_art::sway).float_const(1.0f).end_parms();
        begin.code(code.finish());
    }

    {
        // A light whose brightness swings between two values: it relights its lightmaps.
        auto& light = game.class_("PulseLight", "Engine.Light");
        // bBright starts false. The first Timer flips it to true and sets brightness to 230, the
        // next sets 80, and so on.
        const auto bright = light.field("bBright", type::bool_());
        const auto brightness = imported("Engine.Actor.LightBrightness", "ByteProperty");
        auto& begin = light.method("PostBeginPlay");
        {
            auto code = game.assembler();
            // A repeating timer (true) every 0.75 seconds.
            code.native(set_timer).float_const(0.75f).true_().end_parms();
            begin.code(code.finish());
        }
        auto& timer = light.method("Timer");
        auto code = game.assembler();
        code.let_bool()
            .bool_variable()
            .instance_variable(bright)
            .native(not_bool)
            .bool_variable()
            .instance_variable(bright)
            .end_parms();
        code.if_statement([&] { code.bool_variable().instance_variable(bright); },
                          [&] { code.let().instance_variable(brightness).byte_const(230); },
                          [&] { code.let().instance_variable(brightness).byte_const(80); });
        timer.code(code.finish());
        // Not static, which overrides the Light default of true set in lights(), so its brightness
        // changes at run time.
        light.defaults([](PropertyWriter& d) { d.bool_value("bStatic", false); });
    }

    {
        // An emitter of up to 48 unlit sparks at 24 per second, rising slightly through a negative
        // gravity modifier. Each range is a base with a random spread.
        auto& embers = game.class_("Embers", "Engine.ParticleFX");
        const auto spark = texture(sample_art::spark);
        embers.defaults([&](PropertyWriter& d) {
            d.bool_value("bEmit", true)
                .int_value("ParticlesMax", 48)
                .struct_tag("ParticlesPerSec", "ParticleFloat", pair_bytes(24.0f, 0.0f))
                .struct_tag("Lifetime", "ParticleFloat", pair_bytes(1.5f, 0.5f))
                .struct_tag("Speed", "ParticleFloat", pair_bytes(60.0f, 20.0f))
                .struct_tag("AngularSpreadWidth", "ParticleFloat", pair_bytes(25.0f, 0.0f))
                .struct_tag("AngularSpreadHeight", "ParticleFloat", pair_bytes(25.0f, 0.0f))
                .struct_tag("SourceWidth", "ParticleFloat", pair_bytes(24.0f, 0.0f))
                .struct_tag("SourceHeight", "ParticleFloat", pair_bytes(8.0f, 0.0f))
                .struct_tag("SourceDepth", "ParticleFloat", pair_bytes(24.0f, 0.0f))
                .struct_tag("SizeWidth", "ParticleFloat", pair_bytes(6.0f, 2.0f))
                .struct_tag("SizeLength", "ParticleFloat", pair_bytes(6.0f, 2.0f))
                .struct_tag("SizeEndScale", "ParticleFloat", pair_bytes(0.3f, 0.0f))
                .struct_tag("AlphaStart", "ParticleFloat", pair_bytes(1.0f, 0.0f))
                .struct_tag("AlphaEnd", "ParticleFloat", pair_bytes(0.0f, 0.0f))
                .struct_tag("ColorStart", "ParticleColor",
                            colors_bytes({255, 200, 90, 255}, {0, 30, 30, 0}))
                .struct_tag("ColorEnd", "ParticleColor",
                            colors_bytes({200, 60, 10, 255}, {0, 0, 0, 0}))
                .float_value("GravityModifier", -0.05f)
                .byte_value("RenderPrimitive", 1)
                .byte_value("Style", 3)
                .bool_value("bUnlit", true);
            // The array's bytes are a compact count of 1 followed by the spark texture's reference
            // as a compact index.
            ByteWriter textures;
            textures.compact(1).compact(spark);
            d.tag("Textures", PropertyKind::Array, textures.data());
        });
    }
}

}  // namespace

// Engine classes first, then the game's own, then the caller's optional hook on the game package.
// The bytes are taken only after all three, in the order Core, Engine, game.
Packages class_package_bytes(const GameScripts& more) {
    EngineClasses classes;
    EngineScripts engine{classes};
    engine.declare();
    ScriptPackage game{std::string{sample_game::game_package}};
    declare_game(game);
    if (more) more(game);
    return Packages{classes.core.bytes(), classes.engine.bytes(), game.bytes()};
}

}  // namespace quorvel::support::sample_classes
