/*
 * A virtual sound card for the capture tests: an ALSA control plugin with record lines.
 *
 *   layout "three"  - "Mic", "Line" and "CD" capture volumes with ranges of their own
 *                     (0..31 stereo, -10..90 stereo, 0..255 mono) and an enumerated
 *                     "Capture Source" choosing one of them (initially "Mic").
 *   layout "single" - one stereo "Capture Volume" of 0..100 and no source choice.
 *   layout "switches" - "Mic", "Line" and "CD" volumes as in "three", each with a capture
 *                     switch of its own instead of the choice (initially only "Mic" on).
 *   layout "nomux"  - "Mic" and "Line" volumes without any switch or choice.
 *
 * The values live as long as the process, shared by every open of the same layout, so a test
 * can read back through a second handle what the code under test wrote. The library is linked
 * with -z nodelete so that closing the last handle does not reset them.
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <string.h>

/* Answers ALSA's control calls from tables in memory. The open function at the end reads the
   layout from the ALSA configuration, points a per-handle struct vcard at that layout's static
   table and registers the callbacks with snd_ctl_ext_create. From then on an element's index in
   its table is its key: the lookup by name returns it, and the info, read and write callbacks take
   it. Values sit in the shared tables, while change flags belong to one handle: a write marks the
   writer's own flag, and vcard_read_event hands it out and clears it. */
struct elem {
	const char *name;
	int type; /* SND_CTL_ELEM_TYPE_INTEGER, _BOOLEAN or _ENUMERATED */
	unsigned int count;
	long min, max;
	/* Only the first count entries are read or written; a mono element leaves value[1] at 0. */
	long value[2];
};

/* The order gives the meaning of "Capture Source": its value is an index here, so 0 is "Mic" and 2
   is "CD". The literal 3 in the enumerated callbacks and the element's maximum of 2 must change
   along with this list. */
static const char *const source_items[] = { "Mic", "Line", "CD" };

/* Position is the key that clients hold, so "Capture Source" has key 3 here. The tables are
   writable because the write callbacks store straight into them. */
static struct elem three_elems[] = {
	{ "Mic Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 31, { 20, 20 } },
	{ "Line Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, -10, 90, { 40, 40 } },
	{ "CD Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 1, 0, 255, { 128, 0 } },
	{ "Capture Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 0, 2, { 0, 0 } },
};

static struct elem single_elems[] = {
	{ "Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 100, { 75, 75 } },
};

static struct elem switches_elems[] = {
	{ "Mic Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 31, { 20, 20 } },
	{ "Mic Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1, 0, 1, { 1, 0 } },
	{ "Line Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, -10, 90, { 40, 40 } },
	{ "Line Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1, 0, 1, { 0, 0 } },
	{ "CD Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 1, 0, 255, { 128, 0 } },
	{ "CD Capture Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1, 0, 1, { 0, 0 } },
};

static struct elem nomux_elems[] = {
	{ "Mic Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, 0, 31, { 20, 20 } },
	{ "Line Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 2, -10, 90, { 40, 40 } },
};

static const struct {
	const char *name;
	struct elem *elems;
	unsigned int count;
} layouts[] = {
	{ "three", three_elems, sizeof(three_elems) / sizeof(three_elems[0]) },
	{ "single", single_elems, sizeof(single_elems) / sizeof(single_elems[0]) },
	{ "switches", switches_elems, sizeof(switches_elems) / sizeof(switches_elems[0]) },
	{ "nomux", nomux_elems, sizeof(nomux_elems) / sizeof(nomux_elems[0]) },
};

/* One per open handle, allocated by the open function and freed by vcard_close. The elems pointer
   borrows a static table and is never freed. */
struct vcard {
	snd_ctl_ext_t ext;
	struct elem *elems;
	unsigned int count;
	/* value-change events for this handle, as a driver sends them: one pending flag per element */
	unsigned char pending[16];
};

/* Marks a change for this handle only, and only while it is subscribed; nothing here sets
   ext->subscribed, as the library keeps it. The size check guards the flag array, so an element
   with key 16 or above would change without an event. */
static void changed_elem(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key)
{
	struct vcard *card = ext->private_data;
	if (ext->subscribed && key < sizeof(card->pending))
		card->pending[key] = 1;
}

/* Turns a key back into its element, or NULL when it is past the table's end.
   SND_CTL_EXT_KEY_NOT_FOUND, being the largest key value, also ends up as NULL. */
static struct elem *elem_of(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key)
{
	struct vcard *card = ext->private_data;
	return key < card->count ? &card->elems[key] : NULL;
}

static void vcard_close(snd_ctl_ext_t *ext)
{
	free(ext->private_data);
}

static int vcard_elem_count(snd_ctl_ext_t *ext)
{
	struct vcard *card = ext->private_data;
	return (int)card->count;
}

/* Names the element at a position; the interface and name set here are what vcard_find_elem and
   vcard_read_event rely on to mean the same element. */
static int vcard_elem_list(snd_ctl_ext_t *ext, unsigned int offset, snd_ctl_elem_id_t *id)
{
	struct vcard *card = ext->private_data;
	if (offset >= card->count)
		return -EINVAL;
	snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
	snd_ctl_elem_id_set_name(id, card->elems[offset].name);
	return 0;
}

/* Matches by name alone, ignoring interface and index, so names must be unique within a layout: of
   two equal ones the first would win. */
static snd_ctl_ext_key_t vcard_find_elem(snd_ctl_ext_t *ext, const snd_ctl_elem_id_t *id)
{
	struct vcard *card = ext->private_data;
	const char *name = snd_ctl_elem_id_get_name(id);
	unsigned int i;
	for (i = 0; i < card->count; i++)
		if (strcmp(card->elems[i].name, name) == 0)
			return i;
	return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int vcard_get_attribute(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, int *type,
			       unsigned int *acc, unsigned int *count)
{
	struct elem *e = elem_of(ext, key);
	if (!e)
		return -EINVAL;
	*type = e->type;
	*acc = SND_CTL_EXT_ACCESS_READWRITE;
	*count = e->count;
	return 0;
}

static int vcard_get_integer_info(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *imin,
				  long *imax, long *istep)
{
	struct elem *e = elem_of(ext, key);
	if (!e)
		return -EINVAL;
	*imin = e->min;
	*imax = e->max;
	*istep = 1;
	return 0;
}

/* The key can be ignored because "Capture Source" is the only enumerated element in the tables. */
static int vcard_get_enumerated_info(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
	(void)ext;
	(void)key;
	*items = 3;
	return 0;
}

static int vcard_get_enumerated_name(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int item,
				     char *name, size_t name_max_len)
{
	(void)ext;
	(void)key;
	if (item >= 3)
		return -EINVAL;
	snprintf(name, name_max_len, "%s", source_items[item]);
	return 0;
}

/* Serves the boolean switches as well as the volumes, since ALSA reads both through this callback. */
static int vcard_read_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
	struct elem *e = elem_of(ext, key);
	unsigned int i;
	if (!e)
		return -EINVAL;
	for (i = 0; i < e->count; i++)
		value[i] = e->value[i];
	return 0;
}

/* Returns 1 when a value changed, 0 when it did not and a negative error otherwise, as ALSA
   expects. Writing 20, 25 over a "Mic" volume of 20, 20 leaves changed at 0 for the first channel
   and sets it for the second, so one event is flagged and 1 returned. */
static int vcard_write_integer(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, long *value)
{
	struct elem *e = elem_of(ext, key);
	unsigned int i;
	int changed = 0;
	if (!e)
		return -EINVAL;
	for (i = 0; i < e->count; i++) {
		if (value[i] < e->min || value[i] > e->max)
			return -EINVAL;
		changed |= e->value[i] != value[i];
		e->value[i] = value[i];
	}
	if (changed)
		changed_elem(ext, key);
	return changed;
}

static int vcard_read_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
	struct elem *e = elem_of(ext, key);
	if (!e)
		return -EINVAL;
	items[0] = (unsigned int)e->value[0];
	return 0;
}

static int vcard_write_enumerated(snd_ctl_ext_t *ext, snd_ctl_ext_key_t key, unsigned int *items)
{
	struct elem *e = elem_of(ext, key);
	int changed;
	if (!e || items[0] >= 3)
		return -EINVAL;
	changed = e->value[0] != (long)items[0];
	e->value[0] = items[0];
	if (changed)
		changed_elem(ext, key);
	return changed;
}

/* Drops flags left from before, whichever way the subscription goes, so a new subscriber hears
   only of later changes. */
static void vcard_subscribe_events(snd_ctl_ext_t *ext, int subscribe)
{
	struct vcard *card = ext->private_data;
	(void)subscribe;
	memset(card->pending, 0, sizeof(card->pending));
}

/* Hands out one event per call, lowest key first and not in order of writing. Writes to key 3 and
   then twice to key 0 give an event for 0, one for 3, then -EAGAIN for an empty queue. */
static int vcard_read_event(snd_ctl_ext_t *ext, snd_ctl_elem_id_t *id, unsigned int *event_mask)
{
	struct vcard *card = ext->private_data;
	unsigned int i;
	for (i = 0; i < card->count && i < sizeof(card->pending); i++) {
		if (card->pending[i]) {
			card->pending[i] = 0;
			snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
			snd_ctl_elem_id_set_name(id, card->elems[i].name);
			*event_mask = SND_CTL_EVENT_MASK_VALUE;
			return 1;
		}
	}
	return -EAGAIN;
}

static const snd_ctl_ext_callback_t vcard_callback = {
	.close = vcard_close,
	.elem_count = vcard_elem_count,
	.elem_list = vcard_elem_list,
	.find_elem = vcard_find_elem,
	.get_attribute = vcard_get_attribute,
	.get_integer_info = vcard_get_integer_info,
	.get_enumerated_info = vcard_get_enumerated_info,
	.get_enumerated_name = vcard_get_enumerated_name,
	.read_integer = vcard_read_integer,
	.read_enumerated = vcard_read_enumerated,
	.write_integer = vcard_write_integer,
	.write_enumerated = vcard_write_enumerated,
	.subscribe_events = vcard_subscribe_events,
	.read_event = vcard_read_event,
};

SND_CTL_PLUGIN_DEFINE_FUNC(vemorra_vcard)
{
	snd_config_iterator_t i, next;
	const char *layout = "three";
	struct vcard *card;
	int err;

	(void)root;
	snd_config_for_each(i, next, conf) {
		snd_config_t *n = snd_config_iterator_entry(i);
		const char *key;
		if (snd_config_get_id(n, &key) < 0)
			continue;
		/* Keys that any ALSA definition may carry; without this skip the "type" line that selects
		   the plugin would be refused as unknown. */
		if (strcmp(key, "comment") == 0 || strcmp(key, "type") == 0 || strcmp(key, "hint") == 0)
			continue;
		if (strcmp(key, "layout") == 0) {
			if (snd_config_get_string(n, &layout) < 0)
				return -EINVAL;
			continue;
		}
		SNDERR("Unknown field %s", key);
		return -EINVAL;
	}

	card = calloc(1, sizeof(*card));
	if (!card)
		return -ENOMEM;
	for (unsigned int l = 0; l < sizeof(layouts) / sizeof(layouts[0]); l++) {
		if (strcmp(layout, layouts[l].name) == 0) {
			card->elems = layouts[l].elems;
			card->count = layouts[l].count;
		}
	}
	/* calloc left elems NULL, so it is still NULL when no layout name matched. */
	if (!card->elems) {
		SNDERR("Unknown layout %s", layout);
		free(card);
		return -EINVAL;
	}
	card->ext.version = SND_CTL_EXT_VERSION;
	card->ext.card_idx = 0;
	strcpy(card->ext.id, "VemorraVCard");
	strcpy(card->ext.driver, "vemorra");
	snprintf(card->ext.name, sizeof(card->ext.name), "Vemorra Virtual Card");
	snprintf(card->ext.longname, sizeof(card->ext.longname), "Vemorra Virtual Card (%s)", layout);
	snprintf(card->ext.mixername, sizeof(card->ext.mixername), "Vemorra Mixer");
	card->ext.callback = &vcard_callback;
	card->ext.private_data = card;

	/* Version, callback and private_data must be set before this call; on success it fills in
	   ext.handle. On failure the card is still ours to free, while afterwards vcard_close does it. */
	err = snd_ctl_ext_create(&card->ext, name, mode);
	if (err < 0) {
		free(card);
		return err;
	}
	*handlep = card->ext.handle;
	return 0;
}

SND_CTL_PLUGIN_SYMBOL(vemorra_vcard);
