// The elements layer of edit-content mode on one page: a target for every text
// block and every image, and the selected image with its bar and handle.
import type { ImageElement, PageElementsEntry, TextElement } from '../model/types';
import { boxPlacement, textTargetPlacement } from './contentGeometry';
import type { PageController } from './controller';
import { isSelectedImage, type BlockEdit, type ImageSelection } from './viewState';

const IMAGE_TOOLTIP =
  'Imagen del PDF: arrastra para mover, usa la esquina para redimensionar o clic para reemplazar/eliminar';

export function ContentLayer({
  pageNumber,
  elements,
  blockEdit,
  imageSelection,
  controller,
}: {
  pageNumber: number;
  elements: PageElementsEntry;
  blockEdit: BlockEdit | null;
  imageSelection: ImageSelection | null;
  controller: PageController;
}) {
  const texts = Array.isArray(elements.texts) ? elements.texts : [];
  const images = Array.isArray(elements.images) ? elements.images : [];
  const selected = images.find((img) => isSelectedImage(imageSelection, pageNumber, img));
  return (
    <div data-testid={`elements-layer-${pageNumber}`} className="absolute inset-0">
      {images.map((img, i) =>
        img === selected ? null : (
          <ImageTarget key={`i${String(img.id)}_${i}`} pageNumber={pageNumber} item={img} controller={controller} />
        ),
      )}
      {selected && imageSelection?.moved && (
        <div
          data-testid="image-cover"
          className="pointer-events-none absolute bg-white"
          style={boxPlacement(selected)}
        />
      )}
      {texts.map((t, i) =>
        blockEdit && blockEdit.page === pageNumber && blockEdit.item.id === t.id ? null : (
          <TextTarget key={`t${String(t.id)}_${i}`} pageNumber={pageNumber} item={t} controller={controller} />
        ),
      )}
      {selected && imageSelection && (
        <SelectedImage pageNumber={pageNumber} item={selected} selection={imageSelection} controller={controller} />
      )}
    </div>
  );
}

function TextTarget({
  pageNumber,
  item,
  controller,
}: {
  pageNumber: number;
  item: TextElement;
  controller: PageController;
}) {
  return (
    <div
      data-testid="text-target"
      title={`Clic para editar: ${item.text}`}
      className="absolute cursor-text rounded-[2px] border border-transparent hover:border-blue-500 hover:bg-blue-500/10"
      style={textTargetPlacement(item)}
      onClick={(e) => {
        e.stopPropagation();
        controller.openBlock(pageNumber, item);
      }}
    />
  );
}

function ImageTarget({
  pageNumber,
  item,
  controller,
}: {
  pageNumber: number;
  item: ImageElement;
  controller: PageController;
}) {
  return (
    <div
      data-testid="image-target"
      title={IMAGE_TOOLTIP}
      className="absolute cursor-pointer border border-dashed border-emerald-500/50 hover:border-solid hover:border-emerald-500 hover:bg-emerald-500/10"
      style={boxPlacement(item)}
      onPointerDown={(e) => controller.imagePress(pageNumber, item, e)}
      onClick={(e) => {
        e.stopPropagation();
        controller.imageClick(pageNumber, item);
      }}
    />
  );
}

function SelectedImage({
  pageNumber,
  item,
  selection,
  controller,
}: {
  pageNumber: number;
  item: ImageElement;
  selection: ImageSelection;
  controller: PageController;
}) {
  const box = { x0: selection.nx0, y0: selection.ny0, x1: selection.nx1, y1: selection.ny1 };
  return (
    <div
      data-testid="image-selected"
      title={IMAGE_TOOLTIP}
      className="absolute z-10 cursor-move shadow-lg ring-2 ring-blue-500"
      style={boxPlacement(box)}
      onPointerDown={(e) => controller.imagePress(pageNumber, item, e)}
      onClick={(e) => {
        e.stopPropagation();
        controller.imageClick(pageNumber, item);
      }}
    >
      {selection.moved && selection.previewUrl && (
        <img
          src={selection.previewUrl}
          alt=""
          draggable={false}
          className="pointer-events-none block h-full w-full"
          style={{ objectFit: 'fill' }}
        />
      )}
      <div
        className="absolute left-0 flex gap-1 whitespace-nowrap rounded-lg border border-white/20 bg-[#1f2125] px-2 py-1 shadow-lg"
        style={{ top: -36 }}
        onPointerDown={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
      >
        <button
          type="button"
          className="rounded bg-blue-600 px-2 py-0.5 text-[11px] font-medium text-white hover:bg-blue-500"
          onClick={() => controller.replaceImage()}
        >
          Reemplazar
        </button>
        <button
          type="button"
          className="rounded bg-red-600 px-2 py-0.5 text-[11px] font-medium text-white hover:bg-red-500"
          onClick={() => controller.deleteImage()}
        >
          Eliminar
        </button>
      </div>
      <div
        data-testid="image-resize-handle"
        title="Arrastra para redimensionar proporcionalmente"
        className="absolute h-4 w-4 cursor-nwse-resize rounded-full border-2 border-white bg-blue-600 shadow-sm"
        style={{ right: -8, bottom: -8 }}
        onPointerDown={(e) => controller.startResize(e)}
        onClick={(e) => e.stopPropagation()}
      />
    </div>
  );
}
